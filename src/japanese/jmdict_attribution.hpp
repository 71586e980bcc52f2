#pragma once
// The credit that must accompany the JMdict data wherever the app shows its sources.

#include <string_view>

namespace yarno::japanese {

inline constexpr std::string_view kJmdictAttribution =
    "This application uses the JMdict dictionary files. These files are the property of the "
    "Electronic Dictionary Research and Development Group, and are used in conformance with the "
    "Group's licence.";
inline constexpr std::string_view kJmdictLicence =
    "JMdict is licensed under Creative Commons Attribution-ShareAlike 4.0 (CC BY-SA 4.0); see "
    "https://www.edrdg.org/edrdg/licence.html.";

}  // namespace yarno::japanese
