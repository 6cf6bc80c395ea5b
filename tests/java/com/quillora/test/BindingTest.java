package com.quillora.test;

/**
 * The JVM test program of the Java binding, one group of cases per run:
 * BindingTest calls|channels|files|strings|progress|threads|stub-buffers|onload|calls-ffi|stubs|stub-threads.
 * It ends with the line "N passed, M failed". On success main returns
 * normally, so a thread left attached keeps the virtual machine from exiting.
 */
public final class BindingTest {
    private BindingTest() {}

    public static void main(String[] args) throws Exception {
        switch (args.length == 1 ? args[0] : "") {
            case "calls" -> CallCases.run();
            case "channels" -> ChannelCases.run();
            case "files" -> FileCases.run();
            case "strings" -> StringCases.run();
            case "progress" -> ProgressCases.run();
            case "threads" -> ThreadCases.run();
            case "stub-buffers" -> StubBufferCases.run();
            case "onload" -> OnLoadCases.run();
            case "calls-ffi" -> FfiCases.run();
            case "stubs" -> StubCases.run();
            case "stub-threads" -> CallbackThreadCases.run();
            default -> {
                System.out.println("usage: BindingTest calls|channels|files|strings|progress|threads|stub-buffers|onload|calls-ffi|stubs|stub-threads");
                System.exit(2);
            }
        }
        if (Check.finish() != 0) System.exit(1);
    }
}
