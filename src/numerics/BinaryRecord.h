#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <map>
#include <type_traits>
#include <vector>

// Builds a binary record in memory: fixed-width values in the machine's own
// byte order, strings and vectors prefixed by their length.
class BinaryWriter {
public:
    template <typename T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable<T>::value, "plain values only");
        const char* p = reinterpret_cast<const char*>(&value);
        bytes_.insert(bytes_.end(), p, p + sizeof(T));
    }
    void putString(const std::string& s) {
        put<std::uint64_t>(s.size());
        bytes_.insert(bytes_.end(), s.begin(), s.end());
    }
    template <typename T, typename Alloc>
    void putVector(const std::vector<T, Alloc>& v) {
        put<std::uint64_t>(v.size());
        for (const T& x : v) {
            put(x);
        }
    }
    void putBytes(const std::vector<char>& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    const std::vector<char>& bytes() const { return bytes_; }

private:
    std::vector<char> bytes_;
};

// Reads what BinaryWriter wrote. Reading past the end raises
// std::out_of_range, so a cut record is never taken for a whole one.
class BinaryReader {
public:
    BinaryReader(const char* data, std::size_t size) : data_(data), size_(size) {}

    template <typename T>
    T get() {
        static_assert(std::is_trivially_copyable<T>::value, "plain values only");
        need(sizeof(T));
        T value;
        std::memcpy(&value, data_ + at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }
    std::string getString() {
        const std::uint64_t n = count(1);
        std::string s(data_ + at_, data_ + at_ + n);
        at_ += n;
        return s;
    }
    template <typename T>
    std::vector<T> getVector() {
        const std::uint64_t n = count(sizeof(T));
        std::vector<T> v;
        v.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            v.push_back(get<T>());
        }
        return v;
    }
    // A length read from the record, checked against what is left so a
    // damaged length cannot ask for an enormous allocation.
    std::uint64_t count(std::size_t elementSize) {
        const std::uint64_t n = get<std::uint64_t>();
        if (elementSize != 0 && n > (size_ - at_) / elementSize) {
            throw std::out_of_range("length beyond the end of the record");
        }
        return n;
    }
    void skip(std::size_t n) {
        need(n);
        at_ += n;
    }
    std::size_t position() const { return at_; }
    bool atEnd() const { return at_ == size_; }

private:
    void need(std::size_t n) const {
        if (n > size_ - at_) {
            throw std::out_of_range("record ends early");
        }
    }
    const char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A saved state that does not fit what reads it (another grid, other
// species, a value no run could have made); the message says what.
class StateMismatch : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs `read` over the part of a saved state that section `name` holds; a
// StateMismatch it raises comes out naming the section.
template <typename Read>
void inSection(const std::string& name, Read read) {
    try {
        read();
    } catch (const StateMismatch& e) {
        const std::string what = e.what();
        if (what.rfind("is refused, checkpoint section ", 0) == 0) {
            throw;
        }
        throw StateMismatch("is refused, checkpoint section \"" + name + "\": " + what);
    }
}

// Whether a quantity read back is a number, finite and not below zero.
inline bool isFiniteAtLeastZero(double v) { return std::isfinite(v) && v >= 0; }

// A record of named sections, each one owner's state with the version of its
// layout: a string name, a u32 version, a u64 length, then the bytes.
class SectionWriter {
public:
    // Appends a section that `write` fills through the BinaryWriter it is given.
    template <typename Write>
    void add(const std::string& name, std::uint32_t version, Write write) {
        BinaryWriter payload;
        write(payload);
        out_.putString(name);
        out_.put<std::uint32_t>(version);
        out_.put<std::uint64_t>(payload.bytes().size());
        out_.putBytes(payload.bytes());
    }
    const std::vector<char>& bytes() const { return out_.bytes(); }

private:
    BinaryWriter out_;
};

// Finds the sections of what SectionWriter wrote by name. Sections no one
// asks for are left alone.
class SectionReader {
public:
    // Raises std::out_of_range when the record is cut, StateMismatch when a
    // name appears twice.
    SectionReader(const char* data, std::size_t size) {
        BinaryReader in(data, size);
        while (!in.atEnd()) {
            const std::string name = in.getString();
            Section s;
            s.version = in.get<std::uint32_t>();
            s.size = in.count(1);
            s.data = data + in.position();
            in.skip(static_cast<std::size_t>(s.size));
            if (!sections_.emplace(name, s).second) {
                throw StateMismatch("has two sections \"" + name + "\"");
            }
        }
    }

    // Runs `read` over section `name` in the layout of `version`. Raises
    // StateMismatch when the section is missing, of another version, ends
    // before `read` does or holds more than it read.
    template <typename Read>
    void read(const std::string& name, std::uint32_t version, Read read) const {
        const auto found = sections_.find(name);
        if (found == sections_.end()) {
            throw StateMismatch("has no section \"" + name + "\"");
        }
        const Section& s = found->second;
        if (s.version != version) {
            throw StateMismatch("has section \"" + name + "\" in version " + std::to_string(s.version) +
                                ", this program reads version " + std::to_string(version));
        }
        BinaryReader in(s.data, static_cast<std::size_t>(s.size));
        try {
            inSection(name, [&] { read(in); });
        } catch (const std::out_of_range&) {
            throw StateMismatch("is corrupt (its section \"" + name + "\" ends early)");
        }
        if (!in.atEnd()) {
            throw StateMismatch("is corrupt (its section \"" + name + "\" has bytes after its end)");
        }
    }

private:
    struct Section {
        std::uint32_t version = 0;
        std::uint64_t size = 0;
        const char* data = nullptr;
    };
    std::map<std::string, Section> sections_;
};
