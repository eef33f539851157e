/*
 * Reduces repeated timings to their minimum and median, and reads the load average that is printed
 * beside them.
 */
#include "bench/benchstats.h"

#include <algorithm>
#include <cstdio>

namespace bench {

Summary summarize(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    // For 1, 2, 4, 8 middle is 2 and the median is (2 + 4) / 2 = 3; for 1, 2, 4 it is samples[1] =
    // 2.
    const size_t middle = samples.size() / 2;
    const double median =
        samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
    return {samples.front(), median};
}

double loadAverage()
{
    double load = -1;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1;
        std::fclose(file);
    }
    return load;
}

} // namespace bench
