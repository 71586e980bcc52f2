# The provider backend base URL that the Codex CLI is pinned to and the preflight checks.
set(YARNO_CODEX_BACKEND_BASE_URL "https://chatgpt.com/backend-api/" CACHE STRING
    "Provider backend base URL for Codex CLI runs (ends in /backend-api/)")
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/integrations/codex_cli/preflight.cpp PROPERTIES
    COMPILE_DEFINITIONS "YARNO_CODEX_BACKEND_BASE_URL=\"${YARNO_CODEX_BACKEND_BASE_URL}\"")
