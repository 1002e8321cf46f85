#pragma once
// Turns a pooled host request into an event for the manager that serves it: one table from
// request identifier to (manager, event number), filled once when the root is built.
#include <map>
#include <utility>

class Handler;
class Request;
class ZelIms;

class ReqRouter {
 public:
  using Route = std::pair<Handler*, int>;

  explicit ReqRouter(ZelIms* root);
  ReqRouter(const ReqRouter&) = delete;
  ReqRouter& operator=(const ReqRouter&) = delete;
  ~ReqRouter();

  // 0 when the request was posted or answered, -1 when it could not be routed (the request
  // is then still pending and the caller's to settle).
  int DoRouteReq(Request* request);
  int RouteUpdateAkaResp(Request* request);

  const std::map<int, Route>& GetRoutes() const { return mRoutes; }

 private:
  void AddRoute(int reqId, Handler* manager, int event);

  ZelIms* mRoot;
  std::map<int, Route> mRoutes;
};
