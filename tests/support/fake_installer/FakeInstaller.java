// Stands in for the loader installer in tests. Run as `java -jar neoforge-<v>-installer.jar --install-client
// <game dir>` from the cache folder; what it does is read from "fake-installer.mode" in that folder:
//   ok      prints a few lines (a long one, a blank one, one not in UTF-8), copies "fake-installer.json" there
//           to versions/neoforge-<v>/neoforge-<v>.json in the game folder and exits 0
//   patch   writes libraries/net/neoforged/neoforge/<v>/neoforge-<v>-client.jar in the game folder, as the real
//           one's processors do, then does what "ok" does
//   fetch   fetches each address in "fake-installer.fetch" (one a line) through Java's own URL connection,
//           printing what it got, then does what "ok" does; exits 1 at the first fetch that fails
//   fail    prints 30 numbered lines, one line to its standard error and exits 1
//   nojson  exits 0 without writing anything
//   hang    prints one line and sleeps
// Every run appends its arguments, one line each after a "run" line, to "fake-installer.runs", followed by
// "secret=<value>" when HML_GOOGLE_CLIENT_SECRET reached it.
import java.io.InputStream;
import java.io.PrintStream;
import java.net.URL;
import java.net.URLConnection;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;

public final class FakeInstaller {
    public static void main(String[] args) throws Exception {
        Path here = Paths.get("").toAbsolutePath();
        StringBuilder log = new StringBuilder("run\n");
        for (String arg : args) log.append(arg).append('\n');
        String secret = System.getenv("HML_GOOGLE_CLIENT_SECRET");
        if (secret != null) log.append("secret=").append(secret).append('\n');
        Files.write(here.resolve("fake-installer.runs"), log.toString().getBytes(StandardCharsets.UTF_8),
                StandardOpenOption.CREATE, StandardOpenOption.APPEND);

        String mode = new String(Files.readAllBytes(here.resolve("fake-installer.mode")), StandardCharsets.UTF_8).trim();
        PrintStream out = System.out;
        String jar = Paths.get(FakeInstaller.class.getProtectionDomain().getCodeSource().getLocation().toURI())
                         .getFileName().toString();
        String version = jar.substring("neoforge-".length(), jar.length() - "-installer.jar".length());
        if (mode.equals("patch")) {
            Path libraries = Paths.get(args[1], "libraries", "net", "neoforged", "neoforge", version);
            Files.createDirectories(libraries);
            Files.write(libraries.resolve("neoforge-" + version + "-client.jar"),
                    "patched client".getBytes(StandardCharsets.UTF_8));
            mode = "ok";
        }
        switch (mode) {
            case "fetch":
                for (String address : Files.readAllLines(here.resolve("fake-installer.fetch"))) {
                    try {
                        URLConnection connection = new URL(address).openConnection();
                        connection.setConnectTimeout(5000);
                        connection.setReadTimeout(5000);
                        try (InputStream in = connection.getInputStream()) {
                            String body = new String(in.readAllBytes(), StandardCharsets.UTF_8);
                            out.println("fetched " + address + ": " + body);
                        }
                    } catch (Exception e) {
                        out.println("cannot fetch " + address + ": " + e);
                        out.flush();
                        System.exit(1);
                    }
                }
                // fall through: installed as "ok" is
            case "ok": {
                out.println("Installing the client");
                out.println("x".repeat(200));
                out.println("   ");
                out.write(new byte[] {'b', 'a', 'd', ' ', (byte) 0xff, '\n'});
                out.println("Done");
                out.flush();
                Path dir = Paths.get(args[1], "versions", "neoforge-" + version);
                Files.createDirectories(dir);
                Files.copy(here.resolve("fake-installer.json"), dir.resolve("neoforge-" + version + ".json"),
                        java.nio.file.StandardCopyOption.REPLACE_EXISTING);
                System.exit(0);
            }
            case "fail":
                for (int i = 1; i <= 30; ++i) out.println("line " + i);
                out.flush();
                System.err.println("error line");
                System.err.flush();
                System.exit(1);
            case "nojson":
                System.exit(0);
            case "hang":
                out.println("waiting");
                out.flush();
                Thread.sleep(600_000);
                System.exit(0);
            default:
                System.exit(2);
        }
    }
}
