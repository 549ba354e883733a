#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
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

// CRC-32 of a byte range.
std::uint32_t crc32Of(const char* data, std::size_t size);

// Writes `bytes` to `path` under a temporary name in the same directory, syncs
// it and renames it into place, so the file is either the old one or the new
// one, never a part. A failure raises ConfigError naming the file (status 1).
void writeFileDurably(const std::string& path, const std::vector<char>& bytes);
