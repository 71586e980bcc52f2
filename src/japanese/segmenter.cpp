#include <mecab.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "japanese/morphology.hpp"

#ifndef YARNO_MECAB_DICDIR
#define YARNO_MECAB_DICDIR "/var/lib/mecab/dic/ipadic-utf8"
#endif

namespace yarno::japanese {

struct Segmenter::Impl {
  std::unique_ptr<MeCab::Model> model;
  std::unique_ptr<MeCab::Tagger> tagger;
};

Segmenter::Segmenter(Segmenter&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }
Segmenter& Segmenter::operator=(Segmenter&& other) noexcept {
  std::swap(impl_, other.impl_);
  return *this;
}
Segmenter::~Segmenter() { delete impl_; }

Result<Segmenter> Segmenter::open(const std::string& dictionary_dir) {
  // An explicit dictionary and an empty resource file: nothing from the user's home or
  // /etc/mecabrc steers the analyser.
  std::string rc = "/dev/null";
  std::string dicdir = dictionary_dir;
  const char* argv[] = {"yarno", "-r", rc.c_str(), "-d", dicdir.c_str()};
  std::unique_ptr<MeCab::Model> model(MeCab::createModel(5, const_cast<char**>(argv)));
  if (!model) {
    std::fprintf(stderr, "yarno morphology: dictionary unavailable dir=%s error=%s\n",
                 dicdir.c_str(), MeCab::getLastError());
    return AppError::InvalidImport;
  }
  std::unique_ptr<MeCab::Tagger> tagger(model->createTagger());
  if (!tagger) return AppError::InvalidImport;
  auto* impl = new Impl{std::move(model), std::move(tagger)};
  return Segmenter(impl);
}

Result<std::vector<MorphToken>> Segmenter::segment(std::string_view text) const {
  if (!impl_) return AppError::InvalidImport;
  std::unique_ptr<MeCab::Lattice> lattice(impl_->model->createLattice());
  if (!lattice) return AppError::InvalidImport;
  return segment_on(*lattice, text);
}

Result<std::vector<MorphToken>> Segmenter::segment_reusing_thread_lattice(std::string_view text) const {
  if (!impl_) return AppError::InvalidImport;
  // Only for a segmenter that outlives every thread: the lattice belongs to its model.
  thread_local std::unique_ptr<MeCab::Lattice> lattice;
  if (!lattice) lattice.reset(impl_->model->createLattice());
  if (!lattice) return AppError::InvalidImport;
  return segment_on(*lattice, text);
}

Result<std::vector<MorphToken>> Segmenter::segment_on(MeCab::Lattice& lattice_ref,
                                                      std::string_view text) const {
  MeCab::Lattice* lattice = &lattice_ref;
  lattice->clear();
  lattice->set_sentence(text.data(), text.size());
  if (!impl_->tagger->parse(lattice)) return AppError::InvalidImport;

  std::vector<MorphToken> tokens;
  std::size_t nodes = 0;
  for (const MeCab::Node* node = lattice->bos_node(); node; node = node->next) ++nodes;
  tokens.reserve(nodes);
  const char* sentence = lattice->sentence();
  std::size_t counted_bytes = 0;
  std::size_t counted_chars = 0;
  // Characters of the text before byte `offset`; offsets only grow along the path.
  auto chars_before = [&](std::size_t offset) {
    for (; counted_bytes < offset && counted_bytes < text.size(); ++counted_bytes)
      if ((static_cast<unsigned char>(text[counted_bytes]) & 0xc0) != 0x80) ++counted_chars;
    return counted_chars;
  };
  for (const MeCab::Node* node = lattice->bos_node(); node; node = node->next) {
    if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
    auto start = static_cast<std::size_t>(node->surface - sentence);
    std::size_t end = start + node->length;
    std::string surface(text.substr(start, node->length));
    std::vector<std::string> details = node->stat == MECAB_UNK_NODE
                                           ? std::vector<std::string>{"UNK"}
                                           : split_features(node->feature ? node->feature : "");
    std::size_t span_start = chars_before(start);
    std::size_t span_end = chars_before(end);
    tokens.push_back(make_morph_token(std::move(surface), std::move(details), span_start, span_end));
  }
  return tokens;
}

std::string_view default_dictionary_dir() { return YARNO_MECAB_DICDIR; }

Result<std::vector<MorphToken>> segment(std::string_view text) {
  // Built once per process; a failure stays remembered.
  static const Result<Segmenter> shared = Segmenter::open(std::string(default_dictionary_dir()));
  if (!shared.ok()) return shared.error();
  // A fresh lattice per call costs more in heap growth and trimming than the parse itself,
  // so each thread keeps its own lattice for the shared analyser.
  return shared->segment_reusing_thread_lattice(text);
}

}  // namespace yarno::japanese
