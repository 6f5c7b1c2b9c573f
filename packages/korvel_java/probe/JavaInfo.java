// The probe the launcher runs with every Java executable it considers: it
// prints the facts the launcher records as "key=value" lines and exits with 1
// when one of the checked properties is missing.

import java.io.File;
import java.util.Locale;

public final class JavaInfo {
    private static final String[] CHECKED_PROPERTIES = {"os.arch", "java.version", "java.vendor", "java.home"};

    public static void main(String[] args) {
        boolean missing = false;
        for (String name : CHECKED_PROPERTIES) {
            String value = System.getProperty(name);
            if (value != null) {
                System.out.println(name + "=" + value);
            } else {
                missing = true;
            }
        }
        System.out.println("java.awt=" + hasClass("java.awt.Toolkit"));
        System.out.println("java.awt.natives=" + hasAwtNatives());
        System.out.println("java.awt.link=" + awtLinks());
        System.out.println("java.jdk=" + hasCompiler());
        System.out.flush();
        System.exit(missing ? 1 : 0);
    }

    private static boolean hasClass(String name) {
        try {
            Class.forName(name, false, JavaInfo.class.getClassLoader());
            return true;
        } catch (Throwable t) {
            return false;
        }
    }

    private static boolean hasAwtNatives() {
        try {
            String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
            String[] libraries;
            if (os.contains("win")) {
                libraries = new String[] {"awt.dll", "fontmanager.dll"};
            } else if (os.contains("mac") || os.contains("darwin")) {
                libraries = new String[] {"libawt_lwawt.dylib", "libfontmanager.dylib"};
            } else {
                libraries = new String[] {"libawt_xawt.so", "libfontmanager.so"};
            }
            for (String library : libraries) {
                if (!findNative(library)) {
                    return false;
                }
            }
            return true;
        } catch (Throwable t) {
            return false;
        }
    }

    private static boolean findNative(String name) {
        String home = System.getProperty("java.home", ".");
        String arch = System.getProperty("os.arch", "");
        File lib = new File(home, "lib");
        File[] folders = {lib, new File(home, "bin"), new File(lib, arch)};
        for (File folder : folders) {
            if (new File(folder, name).isFile()) {
                return true;
            }
        }
        return false;
    }

    private static boolean awtLinks() {
        try {
            Object environment = java.awt.GraphicsEnvironment.getLocalGraphicsEnvironment();
            environment.getClass();
            return true;
        } catch (LinkageError e) {
            return false;
        } catch (Throwable t) {
            // A headless runtime still has working classes and natives.
            return true;
        }
    }

    private static boolean hasCompiler() {
        try {
            return javax.tools.ToolProvider.getSystemJavaCompiler() != null;
        } catch (Throwable t) {
            return false;
        }
    }
}
