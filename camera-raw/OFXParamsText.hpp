// The stored text form of OpenFX plug-in parameters ("name=v1,v2;name2=v"),
// written from and read into the dictionary the OpenFX host and the develop engine take. Pure
// functions; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cameraraw {

// A number (flags and integers too) or a text.
using OFXParamValue = std::variant<double, std::string>;
// Parameter name -> its values.
using OFXParamDictionary = std::map<std::string, std::vector<OFXParamValue>>;

// Entries split at ";", each name "=" values split at ","; a value that reads
// entirely as a finite number is a number, any other is its unescaped text.
// Entries without "=" or with an empty name are skipped; "name=" alone gives
// one empty text; a later entry of a name replaces an earlier one. Never fails.
OFXParamDictionary ofxParamsDictionary(std::string_view text);

// Names sorted, empty lists left out; numbers as ofxNumberText, texts
// escaped (a text that would read as a number gets its first byte escaped).
std::string ofxParamsText(const OFXParamDictionary& dictionary);
// "%.4f" without trailing zeros or dot: 0.5000 is "0.5", 2.0000 "2".
std::string ofxDecimalText(double value);
// The same for a stored value: "-0" and non-finite numbers are "0".
std::string ofxNumberText(double value);
// Bytes below 0x20 and "%", ",", ";", "=" as "%" and two upper-case digits.
std::string percentEscaped(std::string_view text);

// "%" and two hexadecimal digits become that byte; any other "%" stays. The
// bytes are read as UTF-8, invalid sequences replaced by U+FFFD.
std::string percentDecoded(std::string_view text);

}  // namespace cameraraw
