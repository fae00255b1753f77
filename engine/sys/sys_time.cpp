/*
 * Converts between moments and calendar fields through the system's own calls, which differ in
 * name and argument order. Results go into a local struct, not the C library's shared one.
 */
#include "sys/sys_time.h"

namespace pagevane {

std::tm sys_utcCalendar(std::time_t when) {
    std::tm t{};
#ifdef _WIN32
    gmtime_s(&t, &when);
#else
    gmtime_r(&when, &t);
#endif
    return t;
}

std::tm sys_localCalendar(std::time_t when) {
    std::tm t{};
#ifdef _WIN32
    localtime_s(&t, &when);
#else
    localtime_r(&when, &t);
#endif
    return t;
}

// Taken by value, because both calls may normalise the fields in place.
std::time_t sys_utcMoment(std::tm fields) {
#ifdef _WIN32
    return _mkgmtime(&fields);
#else
    return timegm(&fields);
#endif
}

}  // namespace pagevane
