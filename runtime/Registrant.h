#pragma once
// Listeners for one kind of occurrence: handlers register the event number under which they
// want to hear of it, and each published payload becomes one message per registration.
#include <map>
#include <mutex>
#include <unordered_set>

class Handler;
class Object;

class Registrant {
 public:
  Registrant();
  Registrant(const Registrant&) = delete;
  Registrant& operator=(const Registrant&) = delete;
  virtual ~Registrant();

  // 0, or -1 for a null handler.
  int Register(Handler* handler, int what);
  void Unregister(Handler* handler);
  // One message per registration, all sharing the payload; the last one deletes it. With no
  // registration an unshared payload is deleted at once.
  void Notify(Object* payload, int arg);
  void Notify(Handler* handler, int what, Object* payload, int arg);

  // Drops the handler's entry from every registrant; called by the Handler destructor so
  // that no Notify reads a destroyed handler.
  static void ForgetHandler(Handler* handler);

 private:
  std::map<Handler*, std::unordered_set<int>> mRegistrations;
  std::recursive_mutex mLock;
};
