// A whole WaniKani sync for an account the size of a level-60 one (9,000 subjects with
// realistic mnemonics and context sentences, 9,000 catalogue assignments, 300 due, 150 study
// materials) from the fake API host on 127.0.0.1, and the same pages processed in memory
// beside a bare strict parse of their bytes.

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "integrations/wanikani/provider/gateway.hpp"
#include "integrations/wanikani/provider/paging.hpp"
#include "support/fake_https_server.hpp"

namespace {

using namespace yarno;
using namespace yarno::integrations::wanikani::provider;

// Host name the fake server answers for, the gateway's api_host, and the base of every page's self
// and next URL.
constexpr const char* kHost = "api.wanikani.test";
// Passed to sync_due; the fake handlers below never look at it.
constexpr const char* kToken = "3f9c2a7e-81d4-4b6a-9e0f-5c7d2b1a8e64";
// Subject ids run 1 to 9,000; the 300 highest, 8,701 to 9,000, are due.
constexpr int kSubjects = 9000;
constexpr int kDue = 300;
constexpr int kStudyMaterials = 150;

struct Word {
  const char* characters;
  const char* reading;
  const char* meaning;
  // Used as a radical's characters and as the kanji named in mnemonics.
  const char* kanji;
};
// Real WaniKani vocabulary of several levels; the generator cycles through them.
constexpr Word kWords[] = {
    {"一つ", "ひとつ", "One Thing", "One"},          {"大人", "おとな", "Adult", "Big"},
    {"人口", "じんこう", "Population", "Person"},     {"天才", "てんさい", "Genius", "Heaven"},
    {"自分", "じぶん", "Oneself", "Self"},            {"世界", "せかい", "World", "Generation"},
    {"約束", "やくそく", "Promise", "Promise"},        {"必要", "ひつよう", "Necessary", "Certain"},
    {"勉強", "べんきょう", "Study", "Exertion"},      {"電車", "でんしゃ", "Train", "Electricity"},
    {"残念", "ざんねん", "Unfortunate", "Remainder"}, {"経験", "けいけん", "Experience", "Sutra"},
    {"複雑", "ふくざつ", "Complicated", "Duplicate"}, {"影響", "えいきょう", "Influence", "Shadow"},
    {"奇妙", "きみょう", "Strange", "Odd"},           {"雰囲気", "ふんいき", "Atmosphere", "Atmosphere"},
};
// Sixteen words; subject id picks word id % 16.
constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// Includes the subject number so no two kanji or vocabulary mnemonics share the same text, and
// wraps kanji, meaning and characters in the markup tags subjects carry.
std::string meaning_mnemonic(const Word& w, int i) {
  return std::string("The <kanji>") + w.kanji + "</kanji> you already know sits at the front of this word, and the "
         "second kanji tells you what kind of thing it is. Put them together and you get <vocabulary>" + w.meaning +
         "</vocabulary>. Imagine standing in front of a huge sign that reads \"" + w.meaning +
         "\" in bright red letters, number " + std::to_string(i) +
         ", while everyone around you nods and says they have always known it. Picture it clearly: the sign is so "
         "big that you cannot miss it, and every time you see the word <ja>" + w.characters +
         "</ja> you remember the sign and the crowd that stood in front of it.";
}

std::string reading_mnemonic(const Word& w) {
  return std::string("The reading comes from the on'yomi of the kanji, so you should be able to read it without "
                     "a mnemonic: <reading>") + w.reading +
         "</reading>. If you forget it, think of the first kanji and the reading you learned with it, then add the "
         "second one the same way. Say <ja>" + w.reading + "</ja> out loud a few times while you picture the scene.";
}

// One primary, accepted meaning per subject.
Json meanings(const Word& w) {
  return Json::array({{{"meaning", w.meaning}, {"primary", true}, {"accepted_answer", true}}});
}

// Builds one subject resource by id range: 1 to 480 radical, 481 to 2,500 kanji, 2,501 to 8,500
// vocabulary, above that kana vocabulary.
Json subject(int id) {
  const Word& w = kWords[static_cast<std::size_t>(id) % kWordCount];
  // Levels cycle 1 to 60, so id 61 is level 2.
  const int level = 1 + id % 60;
  Json data = {{"created_at", "2012-02-27T19:55:19.000000Z"},
               {"level", level},
               {"slug", std::string(w.meaning) + "-" + std::to_string(id)},
               {"hidden_at", nullptr},
               {"document_url", "https://www.wanikani.com/vocabulary/" + std::to_string(id)},
               {"meanings", meanings(w)},
               {"auxiliary_meanings", Json::array({{{"meaning", "Alternative " + std::to_string(id)}, {"type", "whitelist"}}})},
               {"lesson_position", id % 100},
               {"spaced_repetition_system_id", 1}};
  std::string object;
  if (id <= 480) {
    object = "radical";
    data["characters"] = w.kanji;
    data["character_images"] = Json::array();
    // All three amalgamation ids fall between 481 and 1,780, inside the kanji range.
    data["amalgamation_subject_ids"] = Json::array({id + 500, id + 900, id + 1300});
    data["meaning_mnemonic"] = "This radical looks like <radical>" + std::string(w.kanji) +
                               "</radical>. Imagine it standing alone on a wide plain, the only " + w.kanji +
                               " you can see for miles, and remember it as you learn the kanji built on it.";
  } else if (id <= 2500) {
    object = "kanji";
    // These kanji take three bytes each in UTF-8, so the first three bytes are the first kanji,
    // e.g. the first of 大人.
    data["characters"] = std::string(w.characters).substr(0, 3);
    // id % 480 + 1 lies in 1 to 480, the radical range; id 500 gives components 21 and 141.
    data["component_subject_ids"] = Json::array({id % 480 + 1, (id * 7) % 480 + 1});
    // Both lie between 2,981 and 7,000, inside the vocabulary range.
    data["amalgamation_subject_ids"] = Json::array({id + 2500, id + 4500});
    data["visually_similar_subject_ids"] = Json::array();
    data["readings"] = Json::array({{{"reading", w.reading}, {"primary", true}, {"accepted_answer", true}, {"type", "onyomi"}},
                                    {{"reading", "ひと"}, {"primary", false}, {"accepted_answer", false}, {"type", "kunyomi"}}});
    data["meaning_mnemonic"] = meaning_mnemonic(w, id);
    data["meaning_hint"] = "Think of the <radical>" + std::string(w.kanji) + "</radical> radical first.";
    data["reading_mnemonic"] = reading_mnemonic(w);
    data["reading_hint"] = "The on'yomi is the one you need here.";
  } else {
    // Kana vocabulary is written with its reading and gets no readings or components of its own.
    const bool kana = id > 8500;
    object = kana ? "kana_vocabulary" : "vocabulary";
    data["characters"] = kana ? std::string(w.reading) : std::string(w.characters);
    if (!kana) {
      // id % 2,000 + 481 lies in 481 to 2,480, the kanji range.
      data["component_subject_ids"] = Json::array({id % 2000 + 481});
      data["readings"] = Json::array({{{"reading", w.reading}, {"primary", true}, {"accepted_answer", true}}});
      data["reading_mnemonic"] = reading_mnemonic(w);
      data["reading_hint"] = nullptr;
    }
    data["parts_of_speech"] = Json::array({"noun", "suru verb"});
    data["meaning_mnemonic"] = meaning_mnemonic(w, id);
    data["meaning_hint"] = nullptr;
    data["context_sentences"] = Json::array({
        {{"en", "I made a promise to my friend that I would study every day."}, {"ja", "毎日勉強すると友達に約束した。"}},
        {{"en", "The atmosphere in the room changed the moment she walked in."}, {"ja", "彼女が入ってきた瞬間、部屋の雰囲気が変わった。"}},
        {{"en", "It's unfortunate, but the train has already left."}, {"ja", "残念ですが、電車はもう出ました。"}}});
    Json audios = Json::array();
    // Three audio types times two actors give six audios per vocabulary subject; substr(6) drops
    // the "audio/" prefix, so each file ends in webm, ogg or mpeg.
    for (const char* type : {"audio/webm", "audio/ogg", "audio/mpeg"}) {
      for (int actor = 1; actor <= 2; ++actor) {
        audios.push_back({{"url", "https://files.wanikani.com/" + std::to_string(id) + "-" + std::to_string(actor) + "." +
                                      std::string(type).substr(6)},
                          {"content_type", type},
                          {"metadata", {{"gender", actor == 1 ? "male" : "female"}, {"source_id", id * 10 + actor},
                                        {"pronunciation", w.reading}, {"voice_actor_id", actor},
                                        {"voice_actor_name", actor == 1 ? "Kenichi" : "Kyoko"},
                                        {"voice_description", "Tokyo accent"}}}});
      }
    }
    data["pronunciation_audios"] = audios;
  }
  // Wraps data in the resource envelope; the id is both the resource id and the subject id the
  // assignments name.
  return {{"id", id}, {"object", object}, {"url", "https://api.wanikani.test/v2/subjects/" + std::to_string(id)},
          {"data_updated_at", "2024-03-01T10:00:00.000000Z"}, {"data", data}};
}

// Must agree with the id ranges in subject(), since assignments and study materials report a type
// for each subject id.
std::string subject_type(int id) {
  return id <= 480 ? "radical" : id <= 2500 ? "kanji" : id <= 8500 ? "vocabulary" : "kana_vocabulary";
}

// Assignment ids are 90,000,000 plus the subject id; due ones get stage 3 and an earlier
// available_at, others stage 1 + id % 9, and ids divisible by 3 have no passed_at.
Json assignment(int id, bool due) {
  return {{"id", 90'000'000 + id},
          {"object", "assignment"},
          {"url", "https://api.wanikani.test/v2/assignments/" + std::to_string(90'000'000 + id)},
          {"data_updated_at", "2024-05-01T09:00:00.000000Z"},
          {"data",
           {{"created_at", "2023-01-01T00:00:00.000000Z"}, {"subject_id", id}, {"subject_type", subject_type(id)},
            {"srs_stage", due ? 3 : 1 + id % 9}, {"unlocked_at", "2023-01-01T00:00:00.000000Z"},
            {"started_at", "2023-01-02T00:00:00.000000Z"}, {"passed_at", id % 3 ? Json("2023-02-01T00:00:00.000000Z") : Json()},
            {"burned_at", nullptr}, {"available_at", due ? Json("2024-05-01T08:00:00.000000Z") : Json("2024-06-01T08:00:00.000000Z")},
            {"resurrected_at", nullptr}, {"hidden", false}}}};
}

// per_page is always 500 while total_count is this page's own length; next_url is null on the last
// page, and data_updated_at is set only where a caller gives it.
Json page(const std::string& self, Json data, std::optional<std::string> next, Json updated = nullptr) {
  return {{"object", "collection"}, {"url", self},
          {"pages", {{"per_page", 500}, {"next_url", next ? Json(*next) : Json()}, {"previous_url", nullptr}}},
          {"total_count", data.size()}, {"data_updated_at", updated}, {"data", std::move(data)}};
}

// The pages of the account by target, in the order a sync asks for them.
struct Account {
  // Bodies are kept serialized so serving and the in-memory benchmark use the same bytes; bytes
  // sums their lengths.
  std::vector<std::pair<std::string, std::string>> pages;  // target, body
  std::size_t bytes = 0;

  void add(const std::string& target, const Json& body) {
    pages.emplace_back(target, json::write(body));
    bytes += pages.back().second.size();
  }
};

const Account& account() {
  // A function-local static, built on the first call and shared by both benchmarks; that first
  // call comes before either timing loop.
  static const Account built = [] {
    Account a;
    const std::string types = "subject_types=radical,kanji,vocabulary,kana_vocabulary";
    const std::string base = std::string("https://") + kHost;
    // Due: the 300 subjects with the highest ids (recent vocabulary) on one page.
    std::vector<int> due_ids;
    Json due = Json::array();
    for (int id = kSubjects - kDue + 1; id <= kSubjects; ++id) {
      due.push_back(assignment(id, true));
      due_ids.push_back(id);
    }
    // Lookups match the full target with its query, so a request for any other form of this target
    // gets 404.
    const std::string due_target = "/v2/assignments?immediately_available_for_review=true&" + types;
    a.add(due_target, page(base + due_target, due, std::nullopt));
    // Catalogue: every subject, 500 per page.
    std::string target = "/v2/assignments?" + types;
    // 9,000 subjects at 500 per page make 18 catalogue pages, starting at 1, 501, and so on up to
    // 8,501.
    for (int start = 1; start <= kSubjects; start += 500) {
      Json data = Json::array();
      for (int id = start; id < start + 500 && id <= kSubjects; ++id) data.push_back(assignment(id, id > kSubjects - kDue));
      std::optional<std::string> next;
      // Points past the last assignment on this page: start 1 gives page_after_id 90,000,500, the
      // assignment of subject 500.
      std::string next_target = "/v2/assignments?page_after_id=" + std::to_string(90'000'000 + start + 499) + "&" + types;
      // The page starting at 8,501 ends at 9,000; 9,001 exceeds 9,000, so it carries no next URL.
      if (start + 500 <= kSubjects) next = base + next_target;
      a.add(target, page(base + target, data, next));
      // The next page is stored under the target that this page's next_url names, without scheme
      // and host, which is the form the handler looks up.
      target = next_target;
    }
    // Subjects in the order a sync first meets their ids: the due ones, then the rest.
    std::vector<int> order = due_ids;
    for (int id = 1; id <= kSubjects - kDue; ++id) order.push_back(id);
    // 18 subject pages of 500; the first holds 8,701 to 9,000 and then 1 to 200.
    for (std::size_t start = 0; start < order.size(); start += 500) {
      std::string ids;
      Json data = Json::array();
      for (std::size_t i = start; i < std::min(order.size(), start + 500); ++i) {
        // Joins ids with commas, with no leading comma.
        ids += (ids.empty() ? "" : ",") + std::to_string(order[i]);
        data.push_back(subject(order[i]));
      }
      std::string subjects_target = "/v2/subjects?ids=" + ids + "&types=radical,kanji,vocabulary,kana_vocabulary";
      a.add(subjects_target, page(base + subjects_target, data, std::nullopt));
    }
    Json materials = Json::array();
    for (int i = 0; i < kStudyMaterials; ++i) {
      // Material subjects run 2,501 to 8,014 in steps of 37, all vocabulary.
      const int id = 2501 + i * 37;
      materials.push_back({{"id", 70'000 + i}, {"object", "study_material"},
                           {"data_updated_at", "2024-04-30T12:00:00.000000Z"},
                           {"data", {{"created_at", "2024-01-01T00:00:00.000000Z"}, {"subject_id", id},
                                     {"subject_type", subject_type(id)}, {"meaning_note", "seen in Frieren ep. 3"},
                                     {"reading_note", nullptr},
                                     {"meaning_synonyms", Json::array({"my word " + std::to_string(i)})},
                                     {"hidden", false}}}});
    }
    // The only page with data_updated_at set.
    a.add("/v2/study_materials", page(base + "/v2/study_materials", materials, std::nullopt, "2024-04-30T12:00:00.000000Z"));
    return a;
  }();
  return built;
}

template <class T>
T run(asio::awaitable<T> work) {
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  std::optional<T> out;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    out.emplace(co_await std::move(work));
    guard.reset();
  }, asio::detached);
  io.run();
  return std::move(*out);
}

// Reads a /proc/self/status field such as VmRSS: by prefix; stoull skips the padding and stops at
// " kB", so the value is in KiB. A missing key gives 0.
std::uint64_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size()));
  }
  return 0;
}

void BM_SyncDueLevelSixtyAccount(benchmark::State& state) {
  const Account& a = account();
  yarno::testing::FakeHttpsServer server({kHost});
  // Targets are unique, so the map holds every page.
  std::map<std::string, std::string> by_target(a.pages.begin(), a.pages.end());
  for (const char* path : {"/v2/assignments", "/v2/subjects", "/v2/study_materials"}) {
    // One handler per path; it looks up the full target, query included, and answers 404 for any
    // target the account did not build.
    server.on("GET", path, [&by_target](const yarno::testing::FakeRequest& request) {
      auto found = by_target.find(request.target);
      if (found == by_target.end()) return yarno::testing::FakeResponse{404};
      return yarno::testing::FakeResponse{200, {}, "application/json", found->second};
    });
  }
  GatewayOptions options;
  options.api_host = kHost;
  options.http = server.client_options();
  // Built once, outside the loop, so only the sync is timed.
  auto gateway = OfficialWaniKaniGateway::create(std::move(options)).value();
  std::uint64_t peak_growth_kib = 0;
  for (auto _ : state) {
    // Resets the peak resident size so each run measures its own.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const std::uint64_t before = status_kib("VmRSS:");
    auto sync = run(gateway->sync_due(kToken, std::nullopt));
    // Anything but 9,000 catalogue items and 300 due items ends the benchmark.
    if (!sync.ok() || sync->catalog.size() != static_cast<std::size_t>(kSubjects) || sync->due.size() != kDue) {
      state.SkipWithError("the sync failed");
      return;
    }
    // min keeps the unsigned difference from wrapping if the high-water mark reads below the
    // earlier resident size.
    peak_growth_kib = std::max(peak_growth_kib, status_kib("VmHWM:") - std::min(before, status_kib("VmHWM:")));
    benchmark::DoNotOptimize(sync);
  }
  state.counters["page_bytes"] = static_cast<double>(a.bytes);
  // 1 due page, 18 catalogue pages, 18 subject pages and 1 study materials page: 38 requests.
  state.counters["requests"] = static_cast<double>(a.pages.size());
  state.counters["peak_rss_growth_bytes"] = static_cast<double>(peak_growth_kib * 1024);
}
// Wall-clock time, so time spent waiting on the fake server counts.
BENCHMARK(BM_SyncDueLevelSixtyAccount)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The sync's own work on the same bytes, without the network: each page read strictly and
// checked, every resource parsed, subjects joined to the assignments. Beside it, a bare strict
// parse of the same bytes; `ratio` is the first over the second (target: within 3).
void BM_SyncProcessingBesideBareParse(benchmark::State& state) {
  const Account& a = account();
  // Discards every diagnostic so none is printed inside the timed span.
  DiagnosticSink quiet = [](std::string_view) {};
  double processing_s = 0;
  double bare_s = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    std::vector<ParsedAssignment> due;
    std::vector<ParsedAssignment> catalog;
    SubjectsById subjects;
    std::vector<StudyMaterial> materials;
    std::size_t collected = 0;
    for (const auto& [target, body] : a.pages) {
      Json document = read_page_document(body).value();
      const Json& data = document["data"];
      // A failed check aborts the whole run rather than skipping it.
      if (!check_page_items(data.size(), collected, quiet).ok()) std::abort();
      for (const Json& resource : data) {
        // The due prefix must be tested first: "/v2/assignments" also prefixes the due target.
        if (target.starts_with("/v2/assignments?immediately")) {
          due.push_back(parse_assignment(resource, quiet).value());
        } else if (target.starts_with("/v2/assignments")) {
          catalog.push_back(parse_assignment(resource, quiet).value());
        } else if (target.starts_with("/v2/subjects")) {
          auto parsed = parse_subject(resource, quiet).value();
          // Keyed by subject id; a repeated id keeps the later subject.
          subjects.insert_or_assign(parsed.id, std::move(parsed));
        } else {
          materials.push_back(parse_study_material(resource, quiet).value());
        }
      }
    }
    // Joins each assignment to its subject from the map built above.
    auto due_items = build_due_items(due, subjects).value();
    auto catalog_items = build_catalog_items(catalog, subjects).value();
    benchmark::DoNotOptimize(due_items);
    benchmark::DoNotOptimize(catalog_items);
    auto processed = std::chrono::steady_clock::now();
    // The bare parse is timed separately and kept out of the iteration time.
    for (const auto& [target, body] : a.pages) {
      auto bare = json::parse_strict(body);
      benchmark::DoNotOptimize(bare);
    }
    auto done = std::chrono::steady_clock::now();
    processing_s += std::chrono::duration<double>(processed - started).count();
    bare_s += std::chrono::duration<double>(done - processed).count();
    // With UseManualTime, only the processing span becomes the reported iteration time.
    state.SetIterationTime(std::chrono::duration<double>(processed - started).count());
  }
  // Per-iteration averages in milliseconds.
  state.counters["bare_parse_ms"] = bare_s * 1000 / static_cast<double>(state.iterations());
  state.counters["processing_ms"] = processing_s * 1000 / static_cast<double>(state.iterations());
  // Ratio of totals: 0.6 s of processing over 0.2 s of bare parse gives 3.
  state.counters["ratio"] = processing_s / bare_s;
  state.counters["page_bytes"] = static_cast<double>(a.bytes);
}
BENCHMARK(BM_SyncProcessingBesideBareParse)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
