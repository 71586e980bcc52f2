# The IPADIC dictionary folder MeCab loads (Debian's mecab-ipadic-utf8).
set(YARNO_MECAB_DICDIR "/var/lib/mecab/dic/ipadic-utf8" CACHE PATH "IPADIC dictionary folder for MeCab")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/japanese/segmenter.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS YARNO_MECAB_DICDIR="${YARNO_MECAB_DICDIR}")
