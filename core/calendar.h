// The one calendar of the program: Gregorian, every date taking February from its own year
// (2000 is a leap year, 1900 and 2100 are not).
//
// Dates of the model are hour, day, month, year (hours 1 to 24); `dateindex` turns one into a
// single long that orders dates, as the output timing and the end of a run compare them.
#pragma once

namespace torrix {

// The years a date of the model can have: the hour numbers count from year 1, and the dated
// file names and tables write the year with four digits.
constexpr long kFirstYear = 1;
constexpr long kLastYear = 9999;

constexpr bool IsLeapYear(long year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days of month 1..12 of the year; 0 for a month outside 1..12.
constexpr int DaysInMonth(long month, long year) {
  constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

// Day of the year, 1 on 1 January: the day plus the days of the months before the month.
// Month and day are taken as they are (a day beyond its month counts on).
constexpr int DayOfYear(long day, long month, long year) {
  long total = day;
  for (long m = 1; m < month && m <= 12; ++m)
    total += DaysInMonth(m, year);
  return static_cast<int>(total);
}

// Weights of the comparable date value: year, month, day, hour.
constexpr long kDateIndexYear = 93000;
constexpr long kDateIndexMonth = 7750;
constexpr long kDateIndexDay = 250;
constexpr long kDateIndexHour = 1;

constexpr long dateindex(long year, long month, long day, long hour) {
  return year * kDateIndexYear + month * kDateIndexMonth + day * kDateIndexDay +
         hour * kDateIndexHour;
}

// One date of the model.
struct ModelDate {
  long hour = 0;
  long day = 0;
  long month = 0;
  long year = 0;
};

constexpr long dateindex(const ModelDate& date) {
  return dateindex(date.year, date.month, date.day, date.hour);
}

// Hours from the start of 1 January of year 1 to the date: the distance between two dates in
// hours, across months and years (dateindex orders dates but does not measure them).
constexpr long HourNumber(const ModelDate& date) {
  const long y = date.year - 1;
  const long daysBefore = 365 * y + y / 4 - y / 100 + y / 400;
  return (daysBefore + DayOfYear(date.day, date.month, date.year) - 1) * 24 + date.hour;
}

// The date of an hour number (HourNumber's inverse), with hours 1 to 24: hour 0 of a day is
// hour 24 of the day before.
constexpr ModelDate DateOfHourNumber(long hours) {
  long days = (hours - 1) / 24; // whole days before the date's day
  ModelDate d;
  d.hour = hours - days * 24;
  d.year = 1;
  while (days >= (IsLeapYear(d.year) ? 366 : 365))
    days -= IsLeapYear(d.year++) ? 366 : 365;
  d.month = 1;
  while (days >= DaysInMonth(d.month, d.year))
    days -= DaysInMonth(d.month++, d.year);
  d.day = days + 1;
  return d;
}

} // namespace torrix
