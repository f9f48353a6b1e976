#include "platform/help_viewer.h"

#include <utility>

namespace platform {

namespace {
HelpViewer& Viewer() {
  static HelpViewer viewer;
  return viewer;
}
}  // namespace

void SetHelpViewer(HelpViewer viewer) { Viewer() = std::move(viewer); }

bool ShowHelpTopic(const HelpTopic& topic) {
  HelpViewer viewer = Viewer();  // a viewer may replace itself while it shows
  if (!viewer) return false;
  viewer(topic);
  return true;
}

}  // namespace platform
