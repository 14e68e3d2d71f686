package bench;

import java.util.ArrayList;
import java.util.List;
import java.util.function.BooleanSupplier;

/**
 * Calls timed side by side in one virtual machine: each is warmed up, then
 * every round times each call in turn, so that drifts of the machine touch
 * them all alike. Answers nanoseconds per call, the least and the median over
 * the rounds.
 */
final class SideBySide {
    /** One call and its rounds. */
    static final class Timed {
        final String m_Name;
        private final BooleanSupplier m_Call;
        private final List<Double> m_Rounds = new ArrayList<>();

        Timed(String name, BooleanSupplier call) {
            m_Name = name;
            m_Call = call;
        }

        double min() {
            return m_Rounds.stream().mapToDouble(Double::doubleValue).min().orElse(Double.NaN);
        }

        double median() {
            double[] sorted = m_Rounds.stream().mapToDouble(Double::doubleValue).sorted().toArray();
            int middle = sorted.length / 2;
            return sorted.length % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
        }
    }

    final int m_Rounds;
    final long m_RoundNanos;
    final long m_WarmUpNanos;

    SideBySide(int rounds, long roundNanos, long warmUpNanos) {
        m_Rounds = rounds;
        m_RoundNanos = roundNanos;
        m_WarmUpNanos = warmUpNanos;
    }

    /** Times the calls, every one answering true each time; answers them in the same order. */
    List<Timed> time(List<Timed> calls) {
        for (Timed call : calls) {
            runFor(call, m_WarmUpNanos);
        }
        for (int round = 0; round < m_Rounds; ++round) {
            for (Timed call : calls) {
                call.m_Rounds.add(runFor(call, m_RoundNanos));
            }
        }
        return calls;
    }

    String describe() {
        return String.format("%d rounds of ~%d ms each, after %d ms of warm-up per call", m_Rounds,
                m_RoundNanos / 1_000_000, m_WarmUpNanos / 1_000_000);
    }

    /** Calls until the time is up, in batches; answers nanoseconds per call. */
    private static double runFor(Timed timed, long nanos) {
        long calls = 0;
        long start = System.nanoTime();
        long elapsed;
        do {
            for (int i = 0; i < 256; ++i) {
                if (!timed.m_Call.getAsBoolean()) {
                    throw new IllegalStateException(timed.m_Name + ": a call answered false");
                }
            }
            calls += 256;
            elapsed = System.nanoTime() - start;
        } while (elapsed < nanos);
        return elapsed / (double) calls;
    }
}
