#pragma once
// Requests that tell an existing user agent about its access network.
#include <string>

#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"

// REQUEST_UPDATE_PANI.
class ZEL_EXPORT PaniData : public ImsData {
 public:
  PaniData();
  explicit PaniData(int id);
  PaniData(int id, int uaHandle, std::string const& pani, std::string const& lastPani);
  ~PaniData() override;

  int mUaHandle;
  std::string mPani;
  std::string mLastPani;
};

// REQUEST_UPDATE_TIME_IN_PLANI.
class ZEL_EXPORT TimeInPlaniData : public ImsData {
 public:
  TimeInPlaniData(int id, int uaHandle, unsigned long long timeInPlani);
  ~TimeInPlaniData() override;

  int mUaHandle;
  unsigned long long mTimeInPlani;
};

// REQUEST_UPDATE_RAT.
class ZEL_EXPORT RatData : public ImsData {
 public:
  RatData();
  RatData(int id, int uaHandle, int rat);
  ~RatData() override;

  int mUaHandle;
  int mRat;
};

// REQUEST_UPDATE_GEOLOCATION: the texts of the location body of calls.
class ZEL_EXPORT GeolocationData : public ImsData {
 public:
  GeolocationData();
  GeolocationData(int id, int uaHandle, std::string latitude, std::string longitude,
                  std::string geoText3, std::string radius, std::string method,
                  std::string geoText6, std::string srsName, std::string radiusUom,
                  std::string geoText9, std::string geoText10, std::string country,
                  std::string a1, std::string a3, std::string a6, std::string hno,
                  std::string pc, std::string geoText17);
  ~GeolocationData() override;

  int mUaHandle;
  std::string mLatitude;
  std::string mLongitude;
  std::string mGeoText3;
  std::string mRadius;
  std::string mMethod;
  std::string mGeoText6;
  std::string mSrsName;
  std::string mRadiusUom;
  std::string mGeoText9;
  std::string mGeoText10;
  std::string mCountry;
  std::string mA1;
  std::string mA3;
  std::string mA6;
  std::string mHno;
  std::string mPc;
  std::string mGeoText17;
};
