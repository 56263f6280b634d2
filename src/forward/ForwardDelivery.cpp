/*
 * Computes the wait before the next attempt after failures: a doubling delay, capped, plus jitter.
 */
#include "forward/ForwardDelivery.h"

#include <algorithm>

namespace varnok {

int RetryPolicy::WaitMs(int failures, quint32 jitterSeed) const {
    qint64 wait = std::max(FirstMs, 1);
    // With a first wait of 1000 and three failures: 1000, 2000, 4000, plus up to 400 of jitter.
    for (int i = 1; i < failures && wait < MaxMs; ++i)
        wait *= 2;
    wait = std::min<qint64>(wait, std::max(MaxMs, 1));
    const qint64 jitter = wait / 10;
    if (jitter > 0)
        wait += static_cast<qint64>(jitterSeed % static_cast<quint32>(jitter + 1));
    return static_cast<int>(wait);
}

} // namespace varnok
