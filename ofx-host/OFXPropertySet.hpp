// A property set as plug-ins see it: four independent ordered maps, one per
// value type, from the property name to a list of values. Setting index i
// grows the list to i + 1 entries; lists shrink only through reset(). Not
// locked: the host changes it only inside its own actions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ofxhost {

class OFXPropertySet {
public:
    // The most entries one property list may hold; a plug-in that asks for an
    // index beyond it is refused rather than allowed to exhaust memory.
    static constexpr int maxIndex = 4096;

    std::map<std::string, std::vector<void*>> pointers;
    std::map<std::string, std::vector<std::string>> texts;
    std::map<std::string, std::vector<double>> reals;
    std::map<std::string, std::vector<int>> integers;

    // False for an index outside [0, maxIndex).
    bool setPointer(const std::string& name, int index, void* value);
    bool setText(const std::string& name, int index, std::string value);
    bool setReal(const std::string& name, int index, double value);
    bool setInteger(const std::string& name, int index, int value);

    // Whole lists, replacing what the name held in that map.
    void setTexts(const std::string& name, std::vector<std::string> values);
    void setReals(const std::string& name, std::vector<double> values);
    void setIntegers(const std::string& name, std::vector<int> values);

    // Absent gives null, empty text, 0.0 or 0.
    void* pointer(const std::string& name, int index = 0) const;
    std::string text(const std::string& name, int index = 0) const;
    double real(const std::string& name, int index = 0) const;
    int integer(const std::string& name, int index = 0) const;
    // Null when absent: the stored text, valid until that property changes.
    const std::string* storedText(const std::string& name, int index) const;

    const std::vector<std::string>* textList(const std::string& name) const;
    const std::vector<double>* realList(const std::string& name) const;
    const std::vector<int>* integerList(const std::string& name) const;

    // The longest list of the name over the four maps.
    int dimension(const std::string& name) const;
    void reset(const std::string& name);
    bool empty() const;
};

}  // namespace ofxhost
