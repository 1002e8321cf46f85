#pragma once
// Bookkeeping records kept for a request and for a REPORT; nothing creates them yet.
namespace msrp {

struct RequestTransaction {
  int mTimeout = 3600;
  int mIndex = -1;
};

struct ReportTransaction {
  int mTimeout = 3600;
  int mCount = 0;
  int mIndex = -1;
};

}  // namespace msrp
