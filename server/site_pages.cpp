/*
 * Builds the site's HTML documents as strings from plain view structs; it reads no store or
 * request and keeps no state beyond constant tables. A public page function picks or assembles a
 * body, and page() wraps it in the shared head and style sheet. The parents' page has two bodies,
 * chosen by whether the view carries a name, and their forms post back the token and field names
 * that parent_form and its handlers read. Text from a view is escaped where it enters the markup,
 * so a fragment that is already built must not be escaped again.
 */
#include "server/site_pages.h"

#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "server/web_form.h"

namespace qavrin::server {

namespace {

// The keys are the words the routes put after "?m="; a word without a row here shows no note and
// raises no error. The limits in the bad_name and short_password texts repeat constants of
// site_routes.cpp, so both places have to change together.
constexpr std::pair<std::string_view, std::string_view> NOTES[] = {
    {"signed_up", "חשבון ההורים נפתח. עכשיו אפשר לחבר ילד"},
    {"signed_out", "יצאתם מהחשבון"},
    {"bad_signin", "השם או הסיסמה לא נכונים"},
    {"locked", "יותר מדי ניסיונות. נסו שוב בעוד כמה דקות"},
    {"name_taken", "השם הזה כבר תפוס. בחרו שם אחר"},
    {"bad_name", "השם צריך להיות בין 2 ל-40 תווים"},
    {"short_password", "הסיסמה צריכה להיות באורך 8 תווים לפחות"},
    {"linked", "הילד חובר לחשבון"},
    {"already_linked", "הילד כבר מחובר לחשבון"},
    {"bad_child", "שם הילד או הסיסמה שלו לא נכונים"},
    {"child_locked", "החשבון של הילד נעול לכמה דקות"},
    {"approved", "הכניסה אושרה"},
    {"refused", "הכניסה נדחתה"},
    {"gone", "הבקשה הזאת כבר לא מחכה"},
    {"old_link", "הקישור כבר לא בתוקף. פתחו אותו שוב מהאפליקציה"},
    {"retry", "משהו השתבש. נסו שוב"},
};

// The app's palette: page background, title gold, button pink and ink, field cream, lilac, message pink,
// mint.
constexpr std::string_view STYLE = R"(
body{margin:0;background:#2a1448;color:#fff;font-family:"Heebo","Arial Hebrew","Noto Sans Hebrew",Arial,sans-serif;
font-size:18px;line-height:1.5}
main{max-width:640px;margin:0 auto;padding:24px 16px 48px}
h1{color:#ffd36a;font-size:34px;margin:8px 0 16px}
h2{color:#c9a8e8;font-size:22px;margin:28px 0 8px}
section{background:rgba(255,255,255,.06);border:2px solid #c9a8e8;border-radius:18px;padding:14px 18px;margin:14px 0}
label{display:block;margin:8px 0 2px}
input[type=text],input[type=password]{box-sizing:border-box;width:100%;max-width:360px;font:inherit;padding:8px 12px;
background:#fff8e6;color:#3a2a6b;border:3px solid #c9a8e8;border-radius:14px}
input:focus{outline:none;border-color:#7a4fd6;background:#fff}
button{font:inherit;font-weight:700;margin:12px 0 4px 8px;padding:8px 22px;background:#ff9ec7;color:#5a2d6e;
border:3px solid #fff;border-radius:18px;cursor:pointer}
button:hover{background:#ffb3d4}
button:active{background:#e0538f;color:#fff}
.note{background:#ffb3b3;color:#5a2d6e;border-radius:12px;padding:8px 14px;font-weight:700}
.quiet{color:#c9f0d0}
.code{font-size:28px;letter-spacing:4px;color:#ffd36a;font-weight:700;direction:ltr;unicode-bidi:embed}
.row{display:flex;flex-wrap:wrap;align-items:center;gap:4px 16px}
form.inline{display:inline}
a{color:#ffd36a}
ul{padding-inline-start:22px}
)";

// Only the title is escaped. The body goes in as markup, so whoever builds it must have escaped
// its values already. STYLE is passed as an argument because its braces would be read as
// placeholders inside the format string.
std::string page(std::string_view title, std::string_view body) {
  return fmt::format(
      "<!doctype html>\n<html lang=\"he\" dir=\"rtl\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>{}</title>\n"
      "<style>{}</style>\n</head>\n<body>\n<main>\n{}</main>\n</body>\n</html>\n",
      html_escape(title), STYLE, body);
}

// An unknown or empty word gives an empty string, not an empty box, so callers can append the
// result without a test.
std::string note_block(std::string_view word) {
  const std::string_view text = site_note_text(word);
  if (text.empty()) return "";
  return fmt::format("<p class=\"note\" role=\"status\">{}</p>\n", html_escape(text));
}

// Gives the time in UTC, not in the reader's zone. The result holds only digits, slashes, a colon
// and a space, which is why callers insert it unescaped.
std::string when(std::int64_t unix_s) {
  const std::time_t t = static_cast<std::time_t>(unix_s);
  std::tm tm{};
  // Zero is the default of asked_at and since, so a time that was never set shows as nothing
  // instead of a day in 1970.
  if (unix_s <= 0 || !gmtime_r(&t, &tm)) return "";
  // tm_mon counts from 0 and tm_year from 1900: 86400 gives day 2, month 0, year 70 and so
  // "02/01/1970 00:00".
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                     tm.tm_hour, tm.tm_min);
}

// Each form that posts to parent_form needs this field: without a matching token the post ends in
// a redirect with the "retry" note and does nothing.
std::string csrf_field(std::string_view csrf) {
  return fmt::format("<input type=\"hidden\" name=\"csrf\" value=\"{}\">", html_escape(csrf));
}

// Here view.csrf is the token of the form cookie, since no parent session exists yet; parent_form
// compares the two for both of these forms.
std::string signed_out_body(const ParentView& view) {
  std::string body = "<h1>להורים</h1>\n" + note_block(view.note);
  body += "<p>כאן מאשרים כניסה של הילדים במכשיר חדש ורואים באילו מכשירים הם מחוברים.</p>\n";
  body += fmt::format(
      "<section>\n<h2>כניסה לחשבון הורים</h2>\n<form method=\"post\" action=\"/parent/signin\">{}\n"
      "<label for=\"in-name\">שם</label><input type=\"text\" id=\"in-name\" name=\"name\" maxlength=\"40\" "
      "autocomplete=\"username\" required>\n"
      "<label for=\"in-pw\">סיסמה</label><input type=\"password\" id=\"in-pw\" name=\"pw\" maxlength=\"128\" "
      "autocomplete=\"current-password\" required>\n"
      "<div><button type=\"submit\" id=\"signin\">להיכנס</button></div>\n</form>\n</section>\n",
      csrf_field(view.csrf));
  // The length attributes only spare the user a round trip. sign_up checks the limits again, and
  // the two-character minimum for a name is checked only there.
  body += fmt::format(
      "<section>\n<h2>חשבון הורים חדש</h2>\n<form method=\"post\" action=\"/parent/signup\">{}\n"
      "<label for=\"up-name\">שם</label><input type=\"text\" id=\"up-name\" name=\"name\" maxlength=\"40\" "
      "autocomplete=\"username\" required>\n"
      "<label for=\"up-pw\">סיסמה (8 תווים לפחות)</label><input type=\"password\" id=\"up-pw\" name=\"pw\" "
      "minlength=\"8\" maxlength=\"128\" autocomplete=\"new-password\" required>\n"
      "<div><button type=\"submit\" id=\"signup\">לפתוח חשבון</button></div>\n</form>\n</section>\n",
      csrf_field(view.csrf));
  return body;
}

// The placeholders are filled by position, so the arguments must keep the order of the markup: the
// token, then rid twice, for each form. The rid in the button ids keeps them apart when several
// requests wait. The forms don't name the child, because answer() tries the rid against each child
// linked to the parent.
std::string waiting_block(const WaitingView& w, std::string_view csrf) {
  return fmt::format(
      "<div class=\"row waiting\">\n<span>מכשיר {} · {}</span>\n"
      "<span>קוד הורים: <span class=\"code\">{}</span></span>\n"
      "<form class=\"inline\" method=\"post\" action=\"/parent/approve\">{}<input type=\"hidden\" "
      "name=\"rid\" "
      "value=\"{}\"><button type=\"submit\" id=\"approve-{}\">לאשר</button></form>\n"
      "<form class=\"inline\" method=\"post\" action=\"/parent/refuse\">{}<input type=\"hidden\" "
      "name=\"rid\" "
      "value=\"{}\"><button type=\"submit\" id=\"refuse-{}\">לסרב</button></form>\n</div>\n",
      html_escape(w.device_label), when(w.asked_at), html_escape(w.parent_code), csrf_field(csrf),
      html_escape(w.rid), html_escape(w.rid), csrf_field(csrf), html_escape(w.rid), html_escape(w.rid));
}

std::string signed_in_body(const ParentView& view) {
  std::string body = fmt::format("<h1>שלום, {}</h1>\n", html_escape(view.name)) + note_block(view.note);

  // Gathered across all children before the section is written, so the "nothing waits" line
  // appears only when no child has a request. A child with two requests gets two headings, one
  // above each.
  std::string waiting;
  for (const ChildView& child : view.children) {
    for (const WaitingView& w : child.waiting) {
      waiting +=
          fmt::format("<h3>{} רוצה להיכנס</h3>\n", html_escape(child.name)) + waiting_block(w, view.csrf);
    }
  }
  body += "<section id=\"waiting\">\n<h2>בקשות כניסה שמחכות</h2>\n";
  body += waiting.empty() ? "<p class=\"quiet\">אין בקשות שמחכות</p>\n" : waiting;
  body += "</section>\n";

  body += "<section id=\"children\">\n<h2>הילדים שלי</h2>\n";
  if (view.children.empty()) body += "<p class=\"quiet\">עוד לא חיברתם ילד</p>\n";
  for (const ChildView& child : view.children) {
    body += fmt::format("<h3>{}</h3>\n", html_escape(child.name));
    if (child.devices.empty()) {
      body += "<p class=\"quiet\">אין מכשירים מאושרים</p>\n";
      // Leaves out the list for this child, so no empty ul is written; the child's heading stays.
      continue;
    }
    body += "<ul>\n";
    for (const DeviceView& d : child.devices)
      body += fmt::format("<li>מכשיר {} · מאז {}</li>\n", html_escape(d.label), when(d.since));
    body += "</ul>\n";
  }
  body += "</section>\n";

  // These are the child's own sign-in details, not the parent's. link_child passes them to
  // check_child, where a wrong password counts towards the child's lock.
  body += fmt::format(
      "<section>\n<h2>לחבר ילד</h2>\n<p>השם והסיסמה שהילד נכנס איתם לאפליקציה.</p>\n"
      "<form method=\"post\" action=\"/parent/link\">{}\n"
      "<label for=\"kid-name\">שם הילד</label><input type=\"text\" id=\"kid-name\" name=\"name\" "
      "maxlength=\"40\" "
      "autocomplete=\"off\" required>\n"
      "<label for=\"kid-pw\">הסיסמה של הילד</label><input type=\"password\" id=\"kid-pw\" name=\"pw\" "
      "maxlength=\"8\" inputmode=\"numeric\" autocomplete=\"off\" required>\n"
      "<div><button type=\"submit\" id=\"link\">לחבר</button></div>\n</form>\n</section>\n",
      csrf_field(view.csrf));
  // A form and not a link, because parent_form signs out only after the session's token matches.
  body += fmt::format(
      "<form method=\"post\" action=\"/parent/signout\">{}<button type=\"submit\" "
      "id=\"signout\">לצאת</button>"
      "</form>\n",
      csrf_field(view.csrf));
  return body;
}

}  // namespace

// The returned view points into constant text and stays valid for the whole run. Empty means "no
// such note".
std::string_view site_note_text(std::string_view word) {
  for (const auto& [key, text] : NOTES) {
    if (key == word) return text;
  }
  return "";
}

std::string home_page(const HomeView& view) {
  std::string body;
  // Needs both a signed-in child and a known section, and this page shows no note. The word must
  // equal an entry of SECTIONS in site_routes.cpp; a section added there without a branch here
  // gets the front page.
  if (!view.child_name.empty() && view.section == "school") {
    body = fmt::format("<h1>בית הספר</h1>\n<p>שלום, {}!</p>\n", html_escape(view.child_name));
    body +=
        "<section>\n<h2>השיעורים שלי</h2>\n<p class=\"quiet\">השיעורים יופיעו כאן בקרוב</p>\n</section>\n";
    return page("קוורין · בית הספר", body);
  }
  body = "<h1>קוורין</h1>\n" + note_block(view.note);
  if (!view.child_name.empty()) body += fmt::format("<p>שלום, {}!</p>\n", html_escape(view.child_name));
  body +=
      "<p>קוורין היא אפליקציה של משחקים ועולמות לילדים: אי החיות, הרצפה היא לבה, חברים, קבוצות ודמות "
      "משלכם.</p>\n"
      "<section>\n<h2>להורים</h2>\n<p>מאשרים כניסה במכשיר חדש, מחברים את החשבון של הילד ורואים את המכשירים "
      "שלו.</p>\n<p><a href=\"/parent\">לדף ההורים</a></p>\n</section>\n";
  return page("קוורין", body);
}

// An empty name alone means signed out, so a signed-in view must carry one; sign_up refuses names
// under two characters.
std::string parent_page(const ParentView& view) {
  return page("קוורין · להורים", view.name.empty() ? signed_out_body(view) : signed_in_body(view));
}

// Takes plain text, not markup. It holds no form or token, so it can answer before a session is
// read or when the store has failed.
std::string refusal_page(std::string_view text) {
  return page("קוורין", fmt::format("<h1>קוורין</h1>\n<p class=\"note\">{}</p>\n<p><a href=\"/parent\">לדף "
                                    "ההורים</a></p>\n",
                                    html_escape(text)));
}

}  // namespace qavrin::server
