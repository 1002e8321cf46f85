/*
 * Wraps the platform's text-only property calls and converts ints to and from decimal text on the
 * way; the one shared object is created on first use.
 */
#include "runtime/SystemProperty.h"

#include <cstdio>
#include <cstdlib>

#include "platform/android/properties.h"

SystemProperty* SystemProperty::GetInstance() {
  static SystemProperty* instance = new SystemProperty();
  return instance;
}

SystemProperty::~SystemProperty() = default;

int SystemProperty::ReadProperty(const char* key, char* value, const char* defaultValue) {
  return property_get(key, value, defaultValue);
}

std::string SystemProperty::ReadProperty(const char* key, const char* defaultValue) {
  char value[PROPERTY_VALUE_MAX] = {0};
  property_get(key, value, defaultValue);
  return value;
}

int SystemProperty::ReadPropertyInt(const char* key, int defaultValue) {
  // 16 bytes hold any 32-bit int as text: "-2147483648" takes 12 with its terminator. The default
  // passes through property_get as text and comes back through atoi.
  char def[16];
  snprintf(def, sizeof(def), "%d", defaultValue);
  char value[PROPERTY_VALUE_MAX] = {0};
  property_get(key, value, def);
  return atoi(value);
}

int SystemProperty::WriteProperty(const char* key, const char* value) {
  return property_set(key, value);
}

void SystemProperty::WritePropertyInt(const char* key, int value) {
  char text[16];
  snprintf(text, sizeof(text), "%d", value);
  property_set(key, text);
}
