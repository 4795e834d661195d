// The fixed words of the social screens. A row's index is what travels on the wire (an intro phrase, a group
// kind, a report reason), so the tables only ever grow at the end; the error tables turn the code of a hub
// error into what the child reads.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace qavrin::social {

// The only words a child sends with a friend request or a group join request.
inline constexpr std::array<std::string_view, 8> INTRO = {
    "אני מהכיתה שלך",     "אני מהגן",  "אני מהמשפחה", "נפגשנו במשחק",
    "אני חבר של חבר שלך", "אני מהחוג", "אני מהשכונה", "רוצה להיות חברים?",
};

// A group has no name of its own: it is shown by its kind.
inline constexpr std::array<std::string_view, 5> GROUP_KIND = {"משפחה", "כיתה", "חברים", "בני דודים", "חוג"};

inline constexpr std::array<std::string_view, 6> REPORT = {"שם לא יפה",  "מציק",  "מפחיד",
                                                           "מבקש דברים", "מתחזה", "אחר"};

using ErrorText = std::pair<std::string_view, std::string_view>;  // hub error code, text

// After a clan invitation.
inline constexpr std::array<ErrorText, 7> CLAN_ERR = {{
    {"offline", "החבר לא מחובר עכשיו"},
    {"party_full", "הקלאן מלא"},
    {"party_busy", "החבר כבר בקלאן"},
    {"forbidden", "רק מי שמוביל את הקלאן מזמין"},
    {"not_friends", "אפשר להזמין רק חבר"},
    {"blocked", "אי אפשר להזמין"},
    {"rate", "יותר מדי הזמנות, אפשר לנסות עוד רגע"},
}};

// After an invitation into a group.
inline constexpr std::array<ErrorText, 6> GROUP_ERR = {{
    {"not_friends", "אפשר להוסיף רק חבר"},
    {"forbidden", "אין לך רשות להוסיף לקבוצה הזאת"},
    {"no_group", "הקבוצה לא נמצאה"},
    {"blocked", "אי אפשר להוסיף"},
    {"group_full", "הקבוצה מלאה"},
    {"rate", "יותר מדי הזמנות, אפשר לנסות עוד רגע"},
}};

// Server names and private names are cut to this many code points wherever they are shown.
inline constexpr std::size_t MAX_NAME = 20;

// A name from the server as a card may show it: one line of plain text (no controls, line breaks or marks
// that reorder the text around it, no broken UTF-8) of at most `max` code points.
std::string plain_name(std::string_view text, std::size_t max = MAX_NAME);

// What a code that no table knows shows.
inline constexpr std::string_view SOMETHING_FAILED = "משהו לא עבד";
// What a sender that found the hub offline shows.
inline constexpr std::string_view NO_CONNECTION = "אין חיבור כרגע";

// A row of INTRO. The wire may carry any number, so a value outside the table is kept as it came and shows
// as the caller's fallback.
enum class IntroPhrase : int {
  FromClass,
  FromKindergarten,
  FromFamily,
  MetInAGame,
  FriendOfAFriend,
  FromTheClub,
  FromTheNeighbourhood,
  WantToBeFriends,
};

// A row of GROUP_KIND; a value outside the table shows as the nearest end of it.
enum class GroupKind : int { Family, Class, Friends, Cousins, Club };

// The kind word, the kind clamped into the table (below 0 is the first word, above the last the last).
constexpr std::string_view group_kind_word(long long kind) {
  return GROUP_KIND[static_cast<std::size_t>(std::clamp<long long>(kind, 0, GROUP_KIND.size() - 1))];
}
constexpr std::string_view group_kind_word(GroupKind kind) {
  return group_kind_word(static_cast<long long>(kind));
}

// The intro phrase of `index`, or `fallback` outside the table.
constexpr std::string_view intro_or(long long index, std::string_view fallback) {
  return index >= 0 && index < static_cast<long long>(INTRO.size()) ? INTRO[static_cast<std::size_t>(index)]
                                                                    : fallback;
}
constexpr std::string_view intro_or(IntroPhrase phrase, std::string_view fallback) {
  return intro_or(static_cast<long long>(phrase), fallback);
}

template <std::size_t N>
constexpr std::string_view error_text(const std::array<ErrorText, N>& table, std::string_view code) {
  for (const auto& [known, text] : table)
    if (known == code) return text;
  return SOMETHING_FAILED;
}

}  // namespace qavrin::social
