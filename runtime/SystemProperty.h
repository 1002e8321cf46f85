#pragma once
// Android system properties; values hold at most 91 characters.
#include <string>

#include "runtime/Singleton.h"

class SystemProperty : public Singleton<SystemProperty> {
 public:
  // Never destroyed (unlike the other singletons): the library's threads still read
  // properties while the process's static objects are being destroyed.
  static SystemProperty* GetInstance();
  virtual ~SystemProperty();

  // value must hold at least 92 bytes; returns the length of the value read.
  int ReadProperty(const char* key, char* value, const char* defaultValue);
  std::string ReadProperty(const char* key, const char* defaultValue);
  // A value that is not a number gives 0.
  int ReadPropertyInt(const char* key, int defaultValue);
  int WriteProperty(const char* key, const char* value);
  void WritePropertyInt(const char* key, int value);

 private:
  friend class Singleton<SystemProperty>;
  SystemProperty() = default;
};
