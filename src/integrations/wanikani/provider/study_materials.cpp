#include "integrations/wanikani/provider/study_materials.hpp"

#include <fmt/format.h>

#include "integrations/wanikani/provider/values.hpp"

namespace yarno::integrations::wanikani::provider {
namespace {
constexpr std::size_t kMaxSynonyms = 64;
}

Result<StudyMaterial> parse_study_material(const Json& resource, const DiagnosticSink& sink) {
  auto refuse = [&](const std::string& detail) {
    log_provider_rejection(sink, "study_material", detail);
    return AppError::ProviderUnavailable;
  };
  StudyMaterial out;
  const Json* id = member(resource, "id");
  auto id_value = unsigned_integer(id);
  if (!id_value) return refuse(fmt::format("resource id field kind={}", kind_name(id)));
  out.id = *id_value;

  const Json* object = member(resource, "object");
  if (!object || !object->is_string() || object->get_ref<const std::string&>() != "study_material")
    return refuse(fmt::format("id={} object field kind={}", out.id, kind_name(object)));
  const std::string context = fmt::format("id={}", out.id);

  YARNO_TRY_ASSIGN(out.data_updated_at, log_field(bounded_date(member(resource, "data_updated_at")), sink,
                                                  "study_material", context, "data_updated_at"));

  const Json* data = member(resource, "data");
  if (!data || !data->is_object()) return refuse(fmt::format("{} data field kind={}", context, kind_name(data)));

  const Json* subject_id = member(*data, "subject_id");
  auto subject_id_value = unsigned_integer(subject_id);
  if (!subject_id_value) return refuse(fmt::format("{} field=subject_id kind={}", context, kind_name(subject_id)));
  out.subject_id = *subject_id_value;

  const Json* subject_type = member(*data, "subject_type");
  if (!subject_type || !subject_type->is_string() || !is_subject_type(subject_type->get_ref<const std::string&>()))
    return refuse(fmt::format("{} field=subject_type kind={}", context, kind_name(subject_type)));
  out.subject_type = subject_type->get<std::string>();

  const Json* hidden = member(*data, "hidden");
  if (hidden) {
    if (!hidden->is_boolean()) return refuse(fmt::format("{} field=hidden kind={}", context, kind_name(hidden)));
    out.hidden = hidden->get<bool>();
  }

  const Json* synonyms = member(*data, "meaning_synonyms");
  if (!synonyms || !synonyms->is_array())
    return refuse(fmt::format("{} field=meaning_synonyms kind={}", context, kind_name(synonyms)));
  if (synonyms->size() > kMaxSynonyms)
    return refuse(fmt::format("{} field=meaning_synonyms count={} exceeded limit={}", context, synonyms->size(),
                              kMaxSynonyms));
  out.meaning_synonyms.reserve(synonyms->size());
  for (const auto& synonym : *synonyms) {
    YARNO_TRY_ASSIGN(auto text, bounded(&synonym, 256));  // refused without a line
    out.meaning_synonyms.push_back(std::move(text));
  }
  return out;
}

}  // namespace yarno::integrations::wanikani::provider
