// The report language's lexer: the first stage of a report query (lexer ->
// parser -> evaluator -> XML writer, see report.h). It cuts a query text into
// words, integers, strings and the punctuation "{", "}", ",", "=", "<>", each
// with the 1-based line and column of its first character.
//
// Words are ASCII letters, digits and "_" beginning with a letter or "_";
// the language's keywords among them are recognised without regard to letter
// case. Integers are runs of decimal digits. Strings are in single or double
// quotes; the quote mark doubled inside stands for one and a string may span
// lines. Blanks, tabs, CR and LF are white space; LF, CR LF and a lone CR each
// end a line. Columns count characters (UTF-8 sequences), not bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation.h"

namespace orvane::report {

using platform::Long;

enum class TokenKind {
  Word,        // a name or a keyword
  Integer,     // a run of decimal digits
  String,      // a quoted string (text holds its value)
  LeftBrace,   // {
  RightBrace,  // }
  Comma,       // ,
  Equal,       // =
  NotEqual,    // <>
  End,         // the end of the query; always the last token
};

enum class Keyword {
  None,  // not a keyword (or not a word)
  Setting,
  Field,
  Tabular,
  Where,
  Select,
  Legend,
  Join,
  Relation,
  Like,
  Class,
  Definition,
  Symbol,
  Diagram,
};

struct Token {
  TokenKind kind = TokenKind::End;
  Keyword keyword = Keyword::None;  // words: the keyword they spell, if any
  // Words: as written. Integers: the digits without leading zeros ("0" for
  // zero), so that equal numbers have equal texts. Strings: the value, with
  // doubled quote marks made single. Punctuation: the mark. End: empty.
  std::string text;
  std::string_view spelling;  // the token as written in the query (empty for End)
  int line = 1;
  int column = 1;
};

// A malformed query, from the lexer or the parser.
struct SyntaxError {
  std::string message;  // "line L, column C: what was expected, found ..."
  int line = 0;
  int column = 0;
  std::string token;    // the offending token as written; empty at the end of the query
};

struct LexResult {
  std::vector<Token> tokens;         // ending with an End token; empty when error is set
  std::optional<SyntaxError> error;  // set when the text holds something that is not a token
  bool ok() const { return !error.has_value(); }
};

// Cuts a query into tokens. Never throws for any input (std::bad_alloc aside).
// The tokens' spellings point into `text`, which must outlive them.
LexResult Lex(std::string_view text);

// The keyword a word spells, ignoring ASCII letter case; Keyword::None otherwise.
Keyword KeywordOf(std::string_view word);
// A keyword as the language writes it ("SELECT", "Class", ...).
std::string_view KeywordName(Keyword k);

// How a message names a token: strings as written in their quotes, other
// tokens in double quotes ("}" or "SELECT"), the End token as
// "the end of the query". Long spellings are shortened with "...".
std::string DescribeToken(const Token& t);
// A text as messages quote it: at most 40 bytes, cut at a character's start,
// followed by "..." when shortened.
std::string Shortened(std::string_view text);

// The value of an integer token's text when it fits a Long.
std::optional<Long> IntegerValue(std::string_view digits);

}  // namespace orvane::report
