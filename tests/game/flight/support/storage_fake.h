// An in-memory storage behind the flight's file access: files by storage class and
// name, opens counted, every read and write recorded, and short reads, short writes,
// failing closes injected on demand. Install() puts it behind the flight's file calls;
// the destructor takes it away again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

class FlightStorageFake {
public:
    FlightStorageFake();
    ~FlightStorageFake();
    FlightStorageFake(const FlightStorageFake&) = delete;
    FlightStorageFake& operator=(const FlightStorageFake&) = delete;

    void put(int32_t storage_class, const std::string& name, const std::vector<uint8_t>& bytes);
    void putText(int32_t storage_class, const std::string& name, const std::string& text);
    bool has(int32_t storage_class, const std::string& name) const;
    std::vector<uint8_t> get(int32_t storage_class, const std::string& name) const;
    // The names of the files of a storage class, in name order.
    std::vector<std::string> names(int32_t storage_class) const;
    // Open calls made for a name, in any class (successful or not).
    int32_t opens(const std::string& name) const;

    // Injection: each read (write) call takes the front cap, the most records it moves;
    // with the queue empty, `read_cap` (`write_cap`) applies.
    std::deque<size_t> read_caps;
    size_t read_cap = SIZE_MAX;
    std::deque<size_t> write_caps;
    size_t write_cap = SIZE_MAX;
    int32_t close_result = 0;
    // Whether the storage tells that a read stopped at the end of a file (the game's
    // storage does); off, short reads at the end look like any other short read.
    bool tell_end = true;

    // Records.
    struct Call {
        size_t size;      // record size asked for
        size_t count;     // records asked for
        size_t bytes;     // bytes moved
    };
    std::vector<Call> reads;
    std::vector<Call> writes;
    std::vector<std::string> open_names;  // every open call, in order
    std::vector<std::string> removed;
    std::vector<int64_t> seeks;              // every successful seek's offset
    int32_t open_file_root = -1;
    int32_t open_files = 0;  // opened and not yet closed

private:
    struct Handle;
    static std::string key(int32_t storage_class, const std::string& name);
    std::map<std::string, std::vector<uint8_t>> files_;
    std::vector<Handle*> handles_;

    friend struct FlightStorageFakeOps;
};
