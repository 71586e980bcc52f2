#pragma once
// Anki's own markup inside note fields, beyond plain HTML: cloze deletions, furigana in the
// "漢字[かんじ]" form, <ruby> annotations and HTML entities. Pure text functions.

#include <optional>
#include <string>
#include <string_view>

namespace yarno::integrations::anki {

// "{{c1::答え::hint}}" becomes "答え": the answer of every cloze deletion, its hint dropped.
// Text that only looks like the start of a cloze is kept as it is.
std::string resolve_cloze_deletions(std::string_view text);

// Every named entity of the table and every numeric entity ("&#12354;", "&#x3042;") decoded in
// one pass, so "&amp;lt;" reads "&lt;". Unknown names, malformed entities and numbers that are
// no character, or a control character, stay as written.
std::string decode_html_entities(std::string_view text);

// A text with its furigana brackets taken apart.
struct FuriganaText {
  std::string text;                    // the brackets removed: "漢字を読む"
  std::optional<std::string> reading;  // the text read through the brackets: "かんじをよむ"; none without any
};

// Anki's furigana form: a base word, optionally preceded by one space that only delimits it,
// then its reading in brackets ("漢字[かんじ]を 読[よ]む"). Only brackets holding kana count
// (a pitch or note suffix after ';' or ',' is dropped from the reading), so "[sic]" in a
// sentence stays. Kana at the start of a base are not part of the annotated word.
FuriganaText split_furigana(std::string_view text);

}  // namespace yarno::integrations::anki
