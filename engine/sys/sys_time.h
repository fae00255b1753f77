// Calendar time in UTC and in the local time zone, the same on every system.
#pragma once

#include <ctime>

namespace pagevane {

// The calendar fields of a moment, in UTC.
std::tm sys_utcCalendar(std::time_t when);

// The calendar fields of a moment, in the local time zone.
std::tm sys_localCalendar(std::time_t when);

// The moment that calendar fields in UTC name (the inverse of the above).
std::time_t sys_utcMoment(std::tm fields);

}  // namespace pagevane
