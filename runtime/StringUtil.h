#pragma once
// Plain string helpers shared by the services.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Every byte lower-cased (the C locale's tolower).
std::string toLower(std::string text);

// The text without the leading and trailing bytes that occur in chars.
std::string Trim(const std::string& text, const std::string& chars);

// Lower-cases a and b in place, then compares a.substr(pos, len) with b as std::string does.
// With pos 0 and b's length: 0 when a begins with b, ignoring case.
int CompareIgnoreCase(std::string& a, std::string& b, size_t pos, size_t len);

// Case-insensitive three-way comparison (negative, 0, positive).
int CompareNoCase(std::string a, std::string b);

// Appends the pieces between delimiters to out and returns it. Consecutive delimiters give
// empty pieces; a final delimiter gives no empty last piece; an empty text gives none.
std::vector<std::string>& Split(const std::string& text, char delim,
                                std::vector<std::string>& out);
std::vector<std::string> Split(const std::string& text, char delim);

// The int at the start of text as atoi reads it (blanks, a sign, digits, anything after
// ignored); nullopt when there are no digits or the number lies outside an int, where atoi
// has no defined result.
std::optional<int> ReadLeadingInt(const std::string& text);

// Random letters and digits from the crypto source (callers use them as identifiers).
// Empty for a length below 1; the second form draws the length from [min, max].
std::string GenerateRandomString(int length);
std::string GenerateRandomString(int min, int max);

namespace resiputils {

// Puts "?Accept-Contact=+sip.instance="<instance>";require;explicit" (escaped) into a URI
// text, before its closing ">" when it has one, else at the end. No change for an empty
// instance; an instance in angle brackets is put in without them.
void AddCpimFromIdentity(std::string& uri, const std::string& instance);

}  // namespace resiputils

// Zeroes the bytes of a secret in a way the compiler keeps, then empties the text.
void WipeString(std::string& text);
