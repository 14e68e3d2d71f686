// CLocalFrame: a JNI local frame for the references a part of a native call
// makes; popping it when it goes deletes them all at once.
#pragma once

#include <jni.h>

class CLocalFrame {
public:
    explicit CLocalFrame(JNIEnv* i_pEnv) : m_pEnv(i_pEnv), m_IsPushed(false) {}
    ~CLocalFrame()
    {
        if (m_IsPushed)
            m_pEnv->PopLocalFrame(nullptr);
    }
    CLocalFrame(const CLocalFrame&) = delete;
    CLocalFrame& operator=(const CLocalFrame&) = delete;

    // Pushes the frame with room for i_Capacity references; false, with the
    // JVM's OutOfMemoryError pending, when it cannot grant that many.
    bool Push(jint i_Capacity)
    {
        m_IsPushed = m_pEnv->PushLocalFrame(i_Capacity) == JNI_OK;
        return m_IsPushed;
    }

private:
    JNIEnv* m_pEnv;
    bool m_IsPushed;
};
