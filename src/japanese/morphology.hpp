#pragma once
// Cuts a Japanese line into tokens with MeCab and the IPADIC dictionary, and turns each
// analyser token into a MorphToken: text, character span, coarse kind, one English
// part-of-speech name, and base form and hiragana reading from the IPADIC features.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace MeCab {
class Lattice;
}

namespace yarno::japanese {

enum class MorphKind { Word, Particle, Grammar, Punctuation, Unknown };

struct MorphToken {
  std::string surface;
  // Exactly one name ("noun", "particle", ...; "phrase" for merged compounds).
  std::vector<std::string> part_of_speech;
  // The analyser's feature fields in order (IPADIC: 0 part of speech, 1-3 subdivisions,
  // 4 conjugation type, 5 conjugation form, 6 base form, 7 reading, 8 pronunciation).
  // An unknown word has the single field "UNK".
  std::vector<std::string> details;
  std::optional<std::string> base_form;
  // Hiragana.
  std::optional<std::string> reading;
  std::optional<std::string> conjugation;
  // Unicode scalar values of the line before the token's start and before its end.
  std::size_t span_start = 0;
  std::size_t span_end = 0;
  MorphKind kind = MorphKind::Word;

  friend bool operator==(const MorphToken&, const MorphToken&) = default;
};

// The analyser over one IPADIC dictionary folder. One model is shared by every thread;
// a lattice is never shared between threads.
class Segmenter {
 public:
  // Opens the dictionary in normal mode with no user dictionary and an empty resource
  // file (the user's ~/.mecabrc and /etc/mecabrc are never read). Fails with
  // InvalidImport when the dictionary cannot be loaded.
  static Result<Segmenter> open(const std::string& dictionary_dir);

  // Parses on a lattice of its own.
  Result<std::vector<MorphToken>> segment(std::string_view text) const;

  Segmenter(Segmenter&&) noexcept;
  Segmenter& operator=(Segmenter&&) noexcept;
  ~Segmenter();

 private:
  friend Result<std::vector<MorphToken>> segment(std::string_view text);
  struct Impl;
  // Parses on the calling thread's lattice, kept between calls; only for the process-wide
  // segmenter, which lives until the process ends.
  Result<std::vector<MorphToken>> segment_reusing_thread_lattice(std::string_view text) const;
  Result<std::vector<MorphToken>> segment_on(MeCab::Lattice& lattice, std::string_view text) const;
  explicit Segmenter(Impl* impl) : impl_(impl) {}
  Impl* impl_;
};

// The IPADIC folder the application was built against.
std::string_view default_dictionary_dir();

// Segments with the process-wide analyser, opened on first use. A load failure is
// remembered: every later call fails at once (InvalidImport).
Result<std::vector<MorphToken>> segment(std::string_view text);

// Exactly one of は が を に で へ と も の や か ね よ.
bool is_particle_surface(std::string_view text);

// Every character of the text is in the punctuation set (false for the empty text).
bool is_punctuation_text(std::string_view text);

// The kind and English part-of-speech name of one analyser token. Particles are the
// one-character particle surfaces; other particles, auxiliaries and the dependent nouns の,
// ん and こと are grammar. Names: noun, verb, adverb, adjective, adnominal, interjection,
// conjunction, prefix, filler, and "other" for the rest (IPADIC's その他).
MorphKind classify_morph(std::string_view surface, const std::vector<std::string>& details);
std::string part_of_speech_name(MorphKind kind, const std::vector<std::string>& details);
// One analyser token as a MorphToken (no conjugation yet).
MorphToken make_morph_token(std::string surface, std::vector<std::string> details,
                            std::size_t span_start, std::size_t span_end);

// Splits a MeCab feature string into fields (double-quoted fields may hold commas).
std::vector<std::string> split_features(std::string_view feature);

}  // namespace yarno::japanese
