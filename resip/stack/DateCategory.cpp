#include "resip/stack/DateCategory.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "rutil/Logger.h"
#include "rutil/ParseBuffer.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

namespace
{

// Constant data, so dates can be read and written before the Data tables are built.
constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <size_t N>
int indexOf(const char* const (&names)[N], const Data& name)
{
   if (name.size() != 3)
   {
      return 0;
   }
   for (size_t i = 0; i < N; ++i)
   {
      if (std::memcmp(names[i], name.data(), 3) == 0)
      {
         return static_cast<int>(i);
      }
   }
   return 0;
}

void twoDigits(std::ostream& stream, int n)
{
   if (n <= 9)
   {
      stream << '0';
   }
   stream << n;
}

}  // namespace

const Data DayOfWeekData[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const Data MonthData[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

DateCategory::DateCategory() : ParserCategory(nullptr)
{
   const time_t now = time(nullptr);
   if (now == static_cast<time_t>(-1))
   {
      const int e = errno;
      InfoLog(<< "Failed to get time: " << strerror(e));
      return;
   }
   setDatetime(now);
}

DateCategory::DateCategory(time_t datetime) : ParserCategory(nullptr)
{
   DateCategory::setDatetime(datetime);
}

DateCategory::DateCategory(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool)
   : ParserCategory(hfv, type, pool)
{
}

DateCategory::DateCategory(const DateCategory& rhs, PoolBase* pool)
   : ParserCategory(rhs, pool),
     mDayOfWeek(rhs.mDayOfWeek),
     mDayOfMonth(rhs.mDayOfMonth),
     mMonth(rhs.mMonth),
     mYear(rhs.mYear),
     mHour(rhs.mHour),
     mMin(rhs.mMin),
     mSec(rhs.mSec)
{
}

DateCategory& DateCategory::operator=(const DateCategory& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      mDayOfWeek = rhs.mDayOfWeek;
      mDayOfMonth = rhs.mDayOfMonth;
      mMonth = rhs.mMonth;
      mYear = rhs.mYear;
      mHour = rhs.mHour;
      mMin = rhs.mMin;
      mSec = rhs.mSec;
   }
   return *this;
}

ParserCategory* DateCategory::clone() const
{
   return new DateCategory(*this);
}

ParserCategory* DateCategory::clone(void* location) const
{
   return new (location) DateCategory(*this);
}

ParserCategory* DateCategory::clone(PoolBase* pool) const
{
   return new (pool) DateCategory(*this, pool);
}

bool DateCategory::setDatetime(time_t datetime)
{
   struct tm gmt;
   if (gmtime_r(&datetime, &gmt) == nullptr)
   {
      const int e = errno;
      InfoLog(<< "Failed to convert to gmt: " << strerror(e));
      return false;
   }
   mDayOfWeek = static_cast<DayOfWeek>(gmt.tm_wday);
   mDayOfMonth = gmt.tm_mday;
   mMonth = static_cast<Month>(gmt.tm_mon);
   mYear = gmt.tm_year + 1900;
   mHour = gmt.tm_hour;
   mMin = gmt.tm_min;
   mSec = gmt.tm_sec;
   InfoLog(<< "Set date: day=" << mDayOfWeek << " month=" << mMonth << " year=" << mYear << " "
           << mHour << ":" << mMin << ":" << mSec);
   return true;
}

DayOfWeek DateCategory::DayOfWeekFromData(const Data& name)
{
   return static_cast<DayOfWeek>(indexOf(kDayNames, name));
}

Month DateCategory::MonthFromData(const Data& name)
{
   return static_cast<Month>(indexOf(kMonthNames, name));
}

DayOfWeek DateCategory::dayOfWeek() const
{
   checkParsed();
   return mDayOfWeek;
}

int& DateCategory::dayOfMonth()
{
   checkParsedAndMark();
   return mDayOfMonth;
}

int DateCategory::dayOfMonth() const
{
   checkParsed();
   return mDayOfMonth;
}

Month& DateCategory::month()
{
   checkParsedAndMark();
   return mMonth;
}

Month DateCategory::month() const
{
   checkParsed();
   return mMonth;
}

int& DateCategory::year()
{
   checkParsedAndMark();
   return mYear;
}

int DateCategory::year() const
{
   checkParsed();
   return mYear;
}

int& DateCategory::hour()
{
   checkParsedAndMark();
   return mHour;
}

int DateCategory::hour() const
{
   checkParsed();
   return mHour;
}

int& DateCategory::minute()
{
   checkParsedAndMark();
   return mMin;
}

int DateCategory::minute() const
{
   checkParsed();
   return mMin;
}

int& DateCategory::second()
{
   checkParsedAndMark();
   return mSec;
}

int DateCategory::second() const
{
   checkParsed();
   return mSec;
}

void DateCategory::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   const char* mark = pb.position();
   pb.skipToChar(',');
   mDayOfWeek = DayOfWeekFromData(pb.data(mark));
   pb.skipChar(',');

   pb.skipWhitespace();
   mDayOfMonth = pb.integer();

   pb.skipWhitespace();
   mark = pb.position();
   pb.skipToWhitespace();
   mMonth = MonthFromData(pb.data(mark));

   pb.skipWhitespace();
   mYear = pb.integer();
   pb.skipWhitespace();
   mHour = pb.integer();
   pb.skipChar(':');
   mMin = pb.integer();
   pb.skipChar(':');
   mSec = pb.integer();

   pb.skipWhitespace();
   pb.skipChars("GMT");
   pb.skipWhitespace();
   pb.assertEof();
}

std::ostream& DateCategory::encodeParsed(std::ostream& stream) const
{
   const int day = static_cast<int>(mDayOfWeek);
   const int month = static_cast<int>(mMonth);
   if (day < 0 || day > 6 || month < 0 || month > 11)
   {
      throw ParseException("Date field out of range", errorContext(), __FILE__, __LINE__);
   }
   stream << kDayNames[mDayOfWeek] << ", ";
   twoDigits(stream, mDayOfMonth);
   stream << ' ' << kMonthNames[mMonth] << ' ' << mYear << ' ';
   twoDigits(stream, mHour);
   stream << ':';
   twoDigits(stream, mMin);
   stream << ':';
   twoDigits(stream, mSec);
   return stream << " GMT";
}

}  // namespace resip
