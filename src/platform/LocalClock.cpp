// LocalClock: per-thread cache of the last second converted to local time.
#include "platform/LocalClock.h"

#include <cstdint>

#include "platform/ThreadLocal.h"

namespace Pellix {

namespace {

struct LocalClockCache {
    const Env* env = nullptr;  // nullptr: nothing cached
    uint64_t rules = 0;        // the Env's LocalTimeRules() at the conversion
    int64_t second = 0;
    LocalTime local;  // the conversion of `second`, millisecond 0
};

thread_local LocalClockCache t_cache;

PELLIX_THREAD_OBJECT LocalClockCache& CallingThreadCache() { return t_cache; }

}  // namespace

LocalTime NowLocal(Env& env, Status* status) {
    const WallTime now = env.Now();
    const uint64_t rules = env.LocalTimeRules();
    LocalClockCache& cache = CallingThreadCache();
    if (cache.env != &env || cache.second != now.seconds || cache.rules != rules) {
        LocalTime local;
        Status converted = env.ToLocal(now.seconds, &local);
        if (!converted.ok()) {
            cache.env = nullptr;
            if (status != nullptr) *status = std::move(converted);
            return LocalTime{};
        }
        cache.env = &env;
        cache.rules = rules;
        cache.second = now.seconds;
        cache.local = local;
    }
    LocalTime result = cache.local;
    result.millisecond = now.millisecond;
    if (status != nullptr) *status = Status::OK();
    return result;
}

int DayNumber(const LocalTime& local) { return local.year * 10000 + local.month * 100 + local.day; }

}  // namespace Pellix
