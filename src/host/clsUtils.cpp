/*
 * Gives the add-in its settings, name quoting, line drawing, type names and localised strings,
 * mostly by passing calls on to components of the tool. The constructor creates the two utility
 * components and lets their failure through, while a missing string resource is just reported
 * there and raises later, when LocalString needs it. DrawLine works through gImf, and
 * GetTypeNameFromNumber through gApp, so both need a built session. LocalString is a free function
 * that reaches the string resource through gUtils.
 */
#include "host/clsUtils.h"

#include <cmath>

#include "host/clsStatusMgr.h"
#include "host/errors.h"
#include "host/session.h"
#include "platform/dialogs.h"

namespace nuvar {

clsUtils::clsUtils()
    : utilities_(platform::CreateObjectAs<host::IOrvUtilities>("OrvVBUtils.OrvUtilities")),
      dutils_(platform::CreateObjectAs<host::IOrvDUtilsVB>("OrvVBUtils.OrvDUtilsVB")) {
  SetupXRes();
}

void clsUtils::SetupXRes() {
  try {
    // Creation is skipped when objXRes is already set, so a repeated call just sets the folder
    // again. A failure after this line reports the same message but leaves objXRes set.
    if (!objXRes) objXRes = platform::CreateObjectAs<host::IOrvXRes>("OrvXRes.Resource");
    std::string folder = AddinFolder();
    objXRes->SetStringtablePath(folder);
  } catch (const platform::AutomationError&) {
    // InitialiseSession builds gStatusMgr before gUtils, so the box can appear during
    // construction. With no status manager the failure passes silently.
    if (gStatusMgr) gStatusMgr->OrvMsgBox("Could not find ORVXRES!", platform::kIconStop, kProductTitle);
  }
}

bool clsUtils::SetOrvSetting(std::string& strKey, std::string& strValue, std::string& strSection) {
  return utilities_->OrvSetSetting(strKey, strValue, strSection).ToBoolean();
}

// Both strings are taken by value because the component wants modifiable ones; callers can then
// pass constants.
std::string clsUtils::GetOrvSetting(std::string strKey, std::string strSection) {
  return utilities_->OrvGetSetting(strKey, strSection);
}

std::string clsUtils::GetFileLocation(std::string& strFile) {
  bool found = false;
  // The component demands a variable for found, but its answer is dropped; callers see just the
  // returned text.
  return dutils_->OrvDUtilsVB_ReadFileLocation(strFile, false, found);
}

std::string clsUtils::AddQuotesIfNeeded(std::string& strText, bool& blnOption) {
  return utilities_->OrvQuoteIfNeeded(strText, blnOption);
}

namespace {
// Rounds halves to the even number, as the automation runtime does, and
// raises its overflow error (6) for a value beyond the 32-bit range.
platform::Long RoundEven(double v) { return platform::Variant(v).ToLong(); }
}  // namespace

std::shared_ptr<host::ISymbol> clsUtils::DrawLine(const std::shared_ptr<host::IDiagram>& dgm,
                                                  const std::shared_ptr<host::ISymbol>& symStart,
                                                  const std::shared_ptr<host::ISymbol>& symEnd,
                                                  platform::Long lngLineType, const std::string& strLineName,
                                                  platform::Long& lngStartX, platform::Long& lngStartY,
                                                  platform::Long& lngEndX, platform::Long& lngEndY) {
  // The symbols are checked after the line exists, so a missing one raises 91 while the guard is
  // in place and the new line is deleted.
  auto need = [](const std::shared_ptr<host::ISymbol>& s) -> host::ISymbol& {
    if (!s) RaiseObjectNotSet();
    return *s;
  };
  auto line = dgm->CreateSymbol(strLineName, platform::Variant(lngLineType));
  // A line whose drawing fails is removed again, so that no line is left on
  // the diagram without its ends; the failure goes on to the caller.
  struct RemoveUnlessDrawn {
    std::shared_ptr<host::ISymbol> line;
    bool drawn = false;
    // This may run while an exception unwinds the stack, where a second one leaving a destructor
    // would end the program. Hence the catch of everything.
    ~RemoveUnlessDrawn() {
      if (drawn) return;
      try {
        line->Delete();
      } catch (...) {
        // the failure that stopped the drawing is the one reported
      }
    }
  } guard{line};
  need(symEnd).ConnectFrom(line);
  need(symStart).ConnectTo(line);
  // Both start values at 0 ask for computed ends, and end values passed in are then overwritten.
  // Because the results go back by reference, a caller that reuses its variables for another line
  // must set the start pair to 0 again.
  if (lngStartX == 0 && lngStartY == 0) {
    const double dx = symStart->xpos() - symEnd->xpos();
    const double dy = symStart->ypos() - symEnd->ypos();
    const double t = dy != 0 ? dx / dy : 0;
    // The arctangent gives -90 to 90 degrees, which the next line moves to 0 to 180 for a start
    // below the end and to 180 to 360 for one above it. A start at (100,100) and an end at
    // (100,300) give 0 + 270 = 270, so the line leaves the start's bottom and meets the end's top.
    platform::Long angle = RoundEven(std::atan(t) * 180 / 3.14159265358979);
    angle += symStart->ypos() < symEnd->ypos() ? 270 : 90;
    const double ex = symEnd->xpos(), ey = symEnd->ypos(), ew = symEnd->XSize(), eh = symEnd->YSize();
    const double sx = symStart->xpos(), sy = symStart->ypos(), sw = symStart->XSize(), sh = symStart->YSize();
    double endX, endY, startX, startY;
    // The angle is a whole number, so the ranges leave no gap; the last branch takes 0 to 44 and
    // 315 to 360. Positions are the bottom right corner of a box, so x - width is its left side
    // and y - height its top.
    if (angle >= 45 && angle <= 134) {
      endX = ex - ew / 2, endY = ey, startX = sx - sw / 2, startY = sy - sh;
    } else if (angle >= 135 && angle <= 224) {
      endX = ex, endY = ey - eh / 2, startX = sx - sw, startY = sy - sh / 2;
    } else if (angle >= 225 && angle <= 314) {
      endX = ex - ew / 2, endY = ey - eh, startX = sx - sw / 2, startY = sy;
    } else {
      endX = ex - ew, endY = ey - eh / 2, startX = sx, startY = sy - sh / 2;
    }
    // Halves go to the even number: a position of 100 and a width of 41 give 79.5, stored as 80.
    lngEndX = RoundEven(endX);
    lngEndY = RoundEven(endY);
    lngStartX = RoundEven(startX);
    lngStartY = RoundEven(startY);
  }
  gImf->OrvSetLineConnectionXY(dgm->Handle(), host::kLineEndEnd, symEnd->Handle(), line->Handle(), lngEndX, lngEndY);
  gImf->OrvSetLineConnectionXY(dgm->Handle(), host::kLineEndStart, symStart->Handle(), line->Handle(), lngStartX,
                               lngStartY);
  line->save();
  // The menu command takes no symbol as an argument; the line is selected just for the length of
  // the call and saved before and after it.
  line->Selected(true);
  gImf->OrvExecuteMenuCommand(102);
  line->Selected(false);
  line->save();
  // Set after the last step that can fail, so an error in the second save also removes the line.
  guard.drawn = true;
  return line;
}

// Needs an open encyclopedia. An unknown class, an unknown type and an automation error all give
// the same empty text, so a caller cannot tell them apart.
std::string clsUtils::GetTypeNameFromNumber(platform::Long lngClass, platform::Long lngType) {
  try {
    auto cls = gApp->Encyclopedia()->MetaModel()->MetaClasses(lngClass);
    if (!cls) return {};
    auto item = cls->MetaItems(lngType);
    return item ? item->TypeName() : std::string();
  } catch (const platform::AutomationError&) {
    return {};
  }
}

std::string LocalString(platform::Long n) {
  // After a failed SetupXRes this raises 424 at the first text asked for, in place of using an
  // empty pointer.
  if (!gUtils || !gUtils->objXRes) RaiseObjectRequired();
  return gUtils->objXRes->GetLocalString(n);
}

}  // namespace nuvar
