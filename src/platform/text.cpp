/*
 * Changes ASCII letter case byte by byte and builds folded comparison keys, using ICU only when
 * the text has a byte outside ASCII.
 */
#include "platform/text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace platform {

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string FoldKey(std::string_view text) {
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return AsciiLower(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
  icu::UnicodeString src =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString dst;
  if (U_SUCCESS(status)) dst = fold->normalize(src, status);
  // Covers both a missing normalizer and a failed normalize; plain case folding still evens out
  // letter case but does not unify composed and decomposed letters.
  if (U_FAILURE(status)) dst = src.foldCase();
  std::string out;
  dst.toUTF8String(out);
  return out;
}

}  // namespace platform
