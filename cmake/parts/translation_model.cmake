# The default Japanese-English translation model the one-click install fetches: a pinned
# gzip+tar archive and its SHA-256. A release build sets both; left empty, the install
# answers that the model could not be downloaded. The hosts name the model hub and its CDN
# that the download may be redirected to.
set(YARNO_TRANSLATION_ARCHIVE_URL "" CACHE STRING "URL of the default translation model archive")
set(YARNO_TRANSLATION_ARCHIVE_SHA256 "" CACHE STRING "SHA-256 of the default translation model archive (hex)")
set(YARNO_TRANSLATION_HUB_HOST "huggingface.co" CACHE STRING "Host of the translation model hub")
set(YARNO_TRANSLATION_CDN_HOST "cdn-lfs.huggingface.co" CACHE STRING "CDN host the hub redirects downloads to")
set(YARNO_TRANSLATION_CDN_DOMAIN "hf.co" CACHE STRING "Domain whose subdomains may serve the download")
configure_file(${CMAKE_SOURCE_DIR}/cmake/translation_model.hpp.in
  ${CMAKE_BINARY_DIR}/generated/app/translation_model_setting.hpp @ONLY)
