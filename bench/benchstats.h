#pragma once

// Wall-clock timing and the figures that summarise repeated runs.

#include <chrono>
#include <vector>

namespace bench {

class Stopwatch
{
public:
    Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
    double elapsedMs() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

struct Summary
{
    double min = 0;
    double median = 0;
};

// Zero for no samples; the median of an even count is the mean of the middle two.
Summary summarize(std::vector<double> samples);

// The machine's load average over the last minute, as /proc/loadavg gives it (-1 unknown):
// printed with every figure, since other work on the machine changes wall times.
double loadAverage();

} // namespace bench
