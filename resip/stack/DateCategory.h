#pragma once

#include <ctime>

#include "resip/stack/ParserCategory.h"

namespace resip
{

enum DayOfWeek
{
   Sun = 0,
   Mon,
   Tue,
   Wed,
   Thu,
   Fri,
   Sat
};

enum Month
{
   Jan = 0,
   Feb,
   Mar,
   Apr,
   May,
   Jun,
   Jul,
   Aug,
   Sep,
   Oct,
   Nov,
   Dec
};

// Names indexed by DayOfWeek and Month.
extern const Data DayOfWeekData[7];
extern const Data MonthData[12];

// The Date value in the RFC 3261 form, always GMT: "Sat, 13 Nov 2010 23:29:00 GMT".
class DateCategory : public ParserCategory
{
public:
   // The current time.
   DateCategory();
   explicit DateCategory(time_t datetime);
   DateCategory(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool = nullptr);
   DateCategory(const DateCategory& rhs, PoolBase* pool = nullptr);
   DateCategory& operator=(const DateCategory& rhs);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   // Seconds since 1970 (UTC); false, with the fields unchanged, when it cannot be
   // converted.
   virtual bool setDatetime(time_t datetime);

   // Exact three-letter names; anything else gives Sun / Jan.
   static DayOfWeek DayOfWeekFromData(const Data& name);
   static Month MonthFromData(const Data& name);

   DayOfWeek dayOfWeek() const;
   int& dayOfMonth();
   int dayOfMonth() const;
   Month& month();
   Month month() const;
   int& year();
   int year() const;
   int& hour();
   int hour() const;
   int& minute();
   int minute() const;
   int& second();
   int second() const;

   void parse(ParseBuffer& pb) override;
   // Throws ParseException when day of week or month is outside its table.
   std::ostream& encodeParsed(std::ostream& stream) const override;

private:
   DayOfWeek mDayOfWeek = Sun;
   int mDayOfMonth = 0;
   Month mMonth = Jan;
   int mYear = 0;
   int mHour = 0;
   int mMin = 0;
   int mSec = 0;
};

}  // namespace resip
