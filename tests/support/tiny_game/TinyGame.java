// The game as the whole-program test plays it. Appends one record to the file that TINY_GAME_OUT names: a "run"
// line, its pid, its working folder, each argument and each HMC_* variable, then "end". While the file
// "<TINY_GAME_OUT>.hold" exists it keeps running; then it exits 0.
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.Map;
import java.util.TreeMap;

public final class TinyGame {
    public static void main(String[] args) throws Exception {
        Path out = Paths.get(System.getenv("TINY_GAME_OUT"));
        StringBuilder record = new StringBuilder("run\n");
        record.append("pid ").append(ProcessHandle.current().pid()).append('\n');
        record.append("cwd ").append(Paths.get("").toAbsolutePath()).append('\n');
        for (String arg : args) record.append("arg ").append(arg).append('\n');
        for (Map.Entry<String, String> e : new TreeMap<>(System.getenv()).entrySet()) {
            if (e.getKey().startsWith("HMC_")) record.append("env ").append(e.getKey()).append('=').append(e.getValue()).append('\n');
        }
        record.append("end\n");
        Files.write(out, record.toString().getBytes(StandardCharsets.UTF_8), StandardOpenOption.CREATE,
                StandardOpenOption.APPEND);
        Path hold = Paths.get(out + ".hold");
        while (Files.exists(hold)) Thread.sleep(50);
        System.exit(0);
    }
}
