/**
 * The USB devices of libNativeIoPipe for Java applications: find the supported devices by name
 * ({@link com.vexmoor.nativeiopipe.NativeIoPipes}, {@link com.vexmoor.nativeiopipe.UsbDevice}),
 * run write-read transactions and streams on them ({@link com.vexmoor.nativeiopipe.Pipe},
 * {@link com.vexmoor.nativeiopipe.ReportStream}), learn why a call failed
 * ({@link com.vexmoor.nativeiopipe.PipeException}), and hear of devices plugged in and unplugged
 * ({@link com.vexmoor.nativeiopipe.DeviceListener}). Everything that is opened is
 * {@link java.lang.AutoCloseable}.
 *
 * <p>The library is loaded from the jar that holds these classes (or as {@code io.NativeLibrary}
 * describes). The classes of {@code io} stay beside these, for applications written against them.
 */
package com.vexmoor.nativeiopipe;
