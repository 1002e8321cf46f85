#include "runtime/records/AccessNetworkRecords.h"

#include <utility>

PaniData::PaniData() : PaniData(-1) {}

PaniData::PaniData(int id) : ImsData(id), mUaHandle(0) {}

PaniData::PaniData(int id, int uaHandle, std::string const& pani, std::string const& lastPani)
    : ImsData(id), mUaHandle(uaHandle), mPani(pani), mLastPani(lastPani) {}

PaniData::~PaniData() = default;

TimeInPlaniData::TimeInPlaniData(int id, int uaHandle, unsigned long long timeInPlani)
    : ImsData(id), mUaHandle(uaHandle), mTimeInPlani(timeInPlani) {}

TimeInPlaniData::~TimeInPlaniData() = default;

RatData::RatData() : ImsData(-1), mUaHandle(0), mRat(0) {}

RatData::RatData(int id, int uaHandle, int rat) : ImsData(id), mUaHandle(uaHandle), mRat(rat) {}

RatData::~RatData() = default;

GeolocationData::GeolocationData() : ImsData(-1), mUaHandle(0) {}

GeolocationData::GeolocationData(int id, int uaHandle, std::string latitude,
                                 std::string longitude, std::string geoText3,
                                 std::string radius, std::string method, std::string geoText6,
                                 std::string srsName, std::string radiusUom,
                                 std::string geoText9, std::string geoText10,
                                 std::string country, std::string a1, std::string a3,
                                 std::string a6, std::string hno, std::string pc,
                                 std::string geoText17)
    : ImsData(id),
      mUaHandle(uaHandle),
      mLatitude(std::move(latitude)),
      mLongitude(std::move(longitude)),
      mGeoText3(std::move(geoText3)),
      mRadius(std::move(radius)),
      mMethod(std::move(method)),
      mGeoText6(std::move(geoText6)),
      mSrsName(std::move(srsName)),
      mRadiusUom(std::move(radiusUom)),
      mGeoText9(std::move(geoText9)),
      mGeoText10(std::move(geoText10)),
      mCountry(std::move(country)),
      mA1(std::move(a1)),
      mA3(std::move(a3)),
      mA6(std::move(a6)),
      mHno(std::move(hno)),
      mPc(std::move(pc)),
      mGeoText17(std::move(geoText17)) {}

GeolocationData::~GeolocationData() = default;
