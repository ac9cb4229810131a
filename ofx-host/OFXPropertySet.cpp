/*
 * Keeps named properties in four maps, one per value type, each name leading to a list of
 * components. The templates do the work and the typed methods choose the map. The maps are
 * independent: one name can be in several at once, and setting it in one leaves the others alone.
 * Only `dimension`, `reset` and `empty` look across all four.
 */
#include "ofx-host/OFXPropertySet.hpp"

#include <algorithm>

namespace ofxhost {

namespace {

// Writing index 2 of a new name gives three components, the first two default values. The index is
// checked before `map[name]`, which would otherwise leave an empty entry behind a refused write.
template <class T>
bool setAt(std::map<std::string, std::vector<T>>& map, const std::string& name, int index,
           T value) {
    if (index < 0 || index >= OFXPropertySet::maxIndex) return false;
    std::vector<T>& list = map[name];
    if (list.size() <= static_cast<std::size_t>(index)) list.resize(index + 1, T{});
    list[index] = std::move(value);
    return true;
}

// Looks up with `find`, so reading never adds a name. Null means absent, which the caller can tell
// from a stored default value.
template <class T>
const T* at(const std::map<std::string, std::vector<T>>& map, const std::string& name, int index) {
    auto found = map.find(name);
    if (found == map.end() || index < 0 || static_cast<std::size_t>(index) >= found->second.size())
        return nullptr;
    return &found->second[index];
}

// Null for an unknown name, but a pointer to an empty list for a name set to no values.
template <class T>
const std::vector<T>* listOf(const std::map<std::string, std::vector<T>>& map,
                             const std::string& name) {
    auto found = map.find(name);
    return found == map.end() ? nullptr : &found->second;
}

template <class T>
int lengthOf(const std::map<std::string, std::vector<T>>& map, const std::string& name) {
    auto found = map.find(name);
    return found == map.end() ? 0 : static_cast<int>(found->second.size());
}

}  // namespace

bool OFXPropertySet::setPointer(const std::string& name, int index, void* value) {
    return setAt(pointers, name, index, value);
}
bool OFXPropertySet::setText(const std::string& name, int index, std::string value) {
    return setAt(texts, name, index, std::move(value));
}
bool OFXPropertySet::setReal(const std::string& name, int index, double value) {
    return setAt(reals, name, index, value);
}
bool OFXPropertySet::setInteger(const std::string& name, int index, int value) {
    return setAt(integers, name, index, value);
}

// Replaces the whole list, so it can also shorten it, which `setAt` cannot. `maxIndex` is not
// applied here.
void OFXPropertySet::setTexts(const std::string& name, std::vector<std::string> values) {
    texts[name] = std::move(values);
}
void OFXPropertySet::setReals(const std::string& name, std::vector<double> values) {
    reals[name] = std::move(values);
}
void OFXPropertySet::setIntegers(const std::string& name, std::vector<int> values) {
    integers[name] = std::move(values);
}

// Null can mean a missing component or a stored null.
void* OFXPropertySet::pointer(const std::string& name, int index) const {
    void* const* value = at(pointers, name, index);
    return value ? *value : nullptr;
}
std::string OFXPropertySet::text(const std::string& name, int index) const {
    const std::string* value = at(texts, name, index);
    return value ? *value : std::string();
}
double OFXPropertySet::real(const std::string& name, int index) const {
    const double* value = at(reals, name, index);
    return value ? *value : 0.0;
}
int OFXPropertySet::integer(const std::string& name, int index) const {
    const int* value = at(integers, name, index);
    return value ? *value : 0;
}
// Tells a missing text from a stored empty one, which `text` cannot.
const std::string* OFXPropertySet::storedText(const std::string& name, int index) const {
    return at(texts, name, index);
}

// The pointer leads into the map: later writes to the name show through it, and `reset` makes it
// dangle.
const std::vector<std::string>* OFXPropertySet::textList(const std::string& name) const {
    return listOf(texts, name);
}
const std::vector<double>* OFXPropertySet::realList(const std::string& name) const {
    return listOf(reals, name);
}
const std::vector<int>* OFXPropertySet::integerList(const std::string& name) const {
    return listOf(integers, name);
}

// The longest list counts: two texts and three reals under one name give 3.
int OFXPropertySet::dimension(const std::string& name) const {
    return std::max({lengthOf(pointers, name), lengthOf(texts, name), lengthOf(reals, name),
                     lengthOf(integers, name)});
}

// Erases the entries instead of clearing their lists, so `empty` can become true again.
void OFXPropertySet::reset(const std::string& name) {
    pointers.erase(name);
    texts.erase(name);
    reals.erase(name);
    integers.erase(name);
}

// A name holding an empty list still counts as content.
bool OFXPropertySet::empty() const {
    return pointers.empty() && texts.empty() && reals.empty() && integers.empty();
}

}  // namespace ofxhost
