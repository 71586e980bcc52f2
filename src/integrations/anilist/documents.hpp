/*
 * GraphQL query and mutation texts for the AniList API, held as constants so each request sends
 * the same bytes. The fields each text selects are the ones the schema decoders read.
 */
#pragma once
// The GraphQL documents sent to AniList, byte for byte. The fake server in the tests
// recognises each operation by its exact text.

#include <string_view>

namespace yarno::integrations::anilist::documents {

inline constexpr std::string_view kViewer = "query YarnoViewer { Viewer { id name } }";

// isAdult: false filters the search on the server, yet isAdult is still selected because the media
// check refuses any entry whose isAdult is not present and false.
inline constexpr std::string_view kAnimeSearch = R"(
query YarnoAnimeSearch($search: String!, $perPage: Int!) {
  Page(page: 1, perPage: $perPage) {
    media(search: $search, type: ANIME, isAdult: false) {
      id
      title { romaji english native }
      format
      episodes
      isAdult
      coverImage { large medium }
    }
  }
}
)";

// description(asHtml: false) asks for plain text, though media_description still drops anything
// between < and > before it normalises.
inline constexpr std::string_view kAnimeDetails = R"(
query YarnoAnimeDetails($id: Int!) {
  Media(id: $id, type: ANIME) {
    id
    title { romaji english native }
    format
    episodes
    description(asHtml: false)
    genres
    averageScore
    seasonYear
    duration
    status
    isAdult
    coverImage { large medium }
  }
}
)";

// Edges come sorted by role first, and character_page keeps that edge order while checking
// pageInfo.currentPage against the page asked for.
inline constexpr std::string_view kAnimeCharacters = R"(
query YarnoAnimeCharacters($id: Int!, $page: Int!, $perPage: Int!) {
  Media(id: $id, type: ANIME) {
    id
    isAdult
    characters(page: $page, perPage: $perPage, sort: [ROLE, RELEVANCE]) {
      pageInfo { currentPage hasNextPage }
      edges {
        role
        node {
          id
          name { full native alternative }
        }
      }
    }
  }
}
)";

inline constexpr std::string_view kAnimeListState = R"(
query YarnoAnimeListState($mediaId: Int!, $userId: Int!) {
  MediaList(mediaId: $mediaId, userId: $userId, type: ANIME) {
    mediaId
    userId
    status
    progress
    repeat
    score(format: POINT_100)
    startedAt { year month day }
    completedAt { year month day }
  }
}
)";

// The mutation selects the same fields as kAnimeListState, with the score on the 0 to 100 scale,
// so a saved entry comes back in the shape of a read one.
inline constexpr std::string_view kSaveAnimeProgress = R"(
mutation YarnoSaveAnimeProgress($mediaId: Int!, $progress: Int!, $status: MediaListStatus) {
  SaveMediaListEntry(mediaId: $mediaId, progress: $progress, status: $status) {
    mediaId
    userId
    status
    progress
    repeat
    score(format: POINT_100)
    startedAt { year month day }
    completedAt { year month day }
  }
}
)";

}  // namespace yarno::integrations::anilist::documents
