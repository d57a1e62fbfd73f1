// Calls of the printf forms with an argument that no printf conversion takes. PELLIX_CASE
// picks one; case 0 is the same calls with arguments that are taken, and must compile.
#include <string>
#include <string_view>
#include <vector>

#include <pellix/Pellix.h>

struct Point {
    int x, y;
};

void Calls(CPellix& log) {
    const std::string name = "alice";
    const std::string_view view = "view";
    (void)view;
#if PELLIX_CASE == 0
    log.Write("%s %d %s", name, 1, CString("c"));
    log.Write2(CPellix::LvlInfo, "%s", name);
    log.Content("payload", "%s", name);
    log.AddEnvironmentalInfo("%s", name);
#elif PELLIX_CASE == 1
    log.Write("user %s", view);
#elif PELLIX_CASE == 2
    log.Write2(CPellix::LvlInfo, "at %d", Point{1, 2});
#elif PELLIX_CASE == 3
    log.Content("payload", "%s %s", name, view);
#elif PELLIX_CASE == 4
    log.AddEnvironmentalInfo("%p", std::vector<int>{});
#endif
}
