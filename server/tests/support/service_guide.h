// The help document the service's tests and fuzz targets write and ask
// for: "Service Guide", whose Intro and App carry the keyword "printing"
// (Intro also "one"), with the contexts "app", "appdialog" and
// "appdialogitem" for the nested-context lookups.
#pragma once

namespace servertest {

inline constexpr char kServiceGuide[] =
    "@document Service Guide\n"
    "@topic 1 intro Intro\n"
    "@keywords printing; one\n"
    "Start here.\n"
    "@topic 1 app App\n"
    "@keywords printing\n"
    "The application.\n"
    "@topic 2 appdialog App Dialog\n"
    "Its dialog.\n"
    "@topic 3 appdialogitem App Dialog Item\n"
    "An item of it.\n";

}  // namespace servertest
