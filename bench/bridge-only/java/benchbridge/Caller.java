package benchbridge;

/**
 * What the bridge needs of the Java object it is called on: the token field,
 * which the enumeration's callback fills in.
 */
final class Caller {
    int m_Token;

    void AddCandidateIoPipe(int token) {
        m_Token = token;
    }
}
