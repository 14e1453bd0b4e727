// The small random shift of pressure and humidity that the setting Deviate
// switches on: a whole number from -3 to +2, each value equally likely.
#pragma once

#include <cstdint>
#include <random>

namespace nimbra::forecast {

class Deviation {
public:
    virtual ~Deviation() = default;
    virtual int draw() = 0;
};

// A generator with a seed of its own: the program seeds it from the system's
// entropy at start-up; tests give a fixed seed to get a known sequence.
class SeededDeviation final : public Deviation {
public:
    explicit SeededDeviation(std::uint32_t seed) : engine_(seed) {}
    static std::uint32_t freshSeed() { return std::random_device{}(); }
    int draw() override;

private:
    std::mt19937 engine_;
};

} // namespace nimbra::forecast
