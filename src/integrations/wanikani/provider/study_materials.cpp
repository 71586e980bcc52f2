/*
 * Parses one study-material resource field by field, stopping at the first refusal. The id is read
 * first, so each later message carries "id=…". Most refusals go through the Refusal helper or
 * log_field, which write on the "study_material" stream.
 */
#include "integrations/wanikani/provider/study_materials.hpp"

#include <fmt/format.h>

#include "integrations/wanikani/provider/values.hpp"

namespace yarno::integrations::wanikani::provider {
namespace {
constexpr std::size_t kMaxSynonyms = 64;
}

Result<StudyMaterial> parse_study_material(const Json& resource, const DiagnosticSink& sink) {
  Refusal refuse{sink, "study_material"};
  StudyMaterial out;
  YARNO_TRY_ASSIGN(out.id, refuse.resource_id(resource));

  const Json* object = member(resource, "object");
  if (!object || !object->is_string() || object->get_ref<const std::string&>() != "study_material")
    return refuse(fmt::format("id={} object field kind={}", out.id, kind_name(object)));
  const std::string context = fmt::format("id={}", out.id);

  // data_updated_at is read from the resource itself, not from its data object.
  YARNO_TRY_ASSIGN(out.data_updated_at, log_field(bounded_date(member(resource, "data_updated_at")), sink,
                                                  "study_material", context, "data_updated_at"));
  YARNO_TRY_ASSIGN(const Json* data, refuse.data_object(resource, context));
  YARNO_TRY_ASSIGN(out.subject_id, refuse.unsigned_member(*data, context, "subject_id"));
  YARNO_TRY_ASSIGN(out.subject_type, refuse.subject_type_member(*data, context));

  const Json* hidden = member(*data, "hidden");
  // hidden is optional: absent keeps false, and present must be a boolean.
  if (hidden) {
    if (!hidden->is_boolean()) return refuse(fmt::format("{} field=hidden kind={}", context, kind_name(hidden)));
    out.hidden = hidden->get<bool>();
  }

  const Json* synonyms = member(*data, "meaning_synonyms");
  // meaning_synonyms is required, so a material without synonyms must send an empty array.
  if (!synonyms || !synonyms->is_array())
    return refuse(fmt::format("{} field=meaning_synonyms kind={}", context, kind_name(synonyms)));
  // The count is checked before any entry is read.
  if (synonyms->size() > kMaxSynonyms)
    return refuse(fmt::format("{} field=meaning_synonyms count={} exceeded limit={}", context, synonyms->size(),
                              kMaxSynonyms));
  out.meaning_synonyms.reserve(synonyms->size());
  for (const auto& synonym : *synonyms) {
    // Each entry must pass bounded with a limit of 256; the first that fails refuses the whole
    // material.
    YARNO_TRY_ASSIGN(auto text, bounded(&synonym, 256));  // refused without a line
    out.meaning_synonyms.push_back(std::move(text));
  }
  return out;
}

}  // namespace yarno::integrations::wanikani::provider
