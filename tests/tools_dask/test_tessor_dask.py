"""tools/tessor-dask against tessor itself: the same JSON Lines and the same exit status
as one `tessor --format jsonl` run over the same paths, on a local cluster, on a
cluster of dask-scheduler and dask-worker processes, with the files' bytes shipped, and
with a worker process killed in the middle of its chunk.

Run by CTest (tests/CMakeLists.txt), or by hand from the top of the repository:
    /usr/bin/python3 -m unittest discover -s tests/tools_dask -v
The environment names the programs: TESSOR_PROGRAM (default build/linux/bin/tessor),
TESSOR_DASK (tools/tessor-dask), TESSOR_SAMPLE_DIR (build/linux/tests/fixtures) and
TESSOR_CRAFTED_WRITER (build/linux/tests/write-crafted-files; its files are left out
when it is missing).
"""

import json
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TESSOR = os.environ.get("TESSOR_PROGRAM", os.path.join(TOP, "build/linux/bin/tessor"))
TESSOR_DASK = os.environ.get("TESSOR_DASK", os.path.join(TOP, "tools/tessor-dask"))
SAMPLE_DIR = os.environ.get("TESSOR_SAMPLE_DIR", os.path.join(TOP, "build/linux/tests/fixtures"))
CRAFTED_WRITER = os.environ.get("TESSOR_CRAFTED_WRITER", os.path.join(TOP, "build/linux/tests/write-crafted-files"))

# Every run is bounded: a run that has not ended by then fails its test.
RUN_SECONDS = 120
# How long the test waits for a cluster to come up, or for a chunk to reach its worker.
WAIT_SECONDS = 60


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_script(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def wait_for(condition, what, process=None):
    deadline = time.monotonic() + WAIT_SECONDS
    while not condition():
        if process is not None and process.poll() is not None:
            raise AssertionError(f"ended (status {process.returncode}) before {what}")
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what} within {WAIT_SECONDS} s")
        time.sleep(0.05)


class TessorDaskTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for program in (TESSOR, TESSOR_DASK):
            if not os.access(program, os.X_OK):
                raise AssertionError(f"{program} is missing: build the linux preset first")
        cls.top = tempfile.mkdtemp(prefix="tessor-dask-test-")
        cls.tree = os.path.join(cls.top, "tree")
        cls.make_tree()
        # Dask's worker folders and the tools' scratch files under the test's folder.
        cls.env = dict(os.environ, DASK_TEMPORARY_DIRECTORY=os.path.join(cls.top, "dask"),
                       TMPDIR=os.path.join(cls.top, "dask"))
        os.makedirs(cls.env["TMPDIR"])
        cls.cluster = []
        cls.scheduler_address = None

    @classmethod
    def tearDownClass(cls):
        for process in reversed(cls.cluster):
            # Each was started in a session of its own: the group holds its worker processes.
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        shutil.rmtree(cls.top, ignore_errors=True)

    @classmethod
    def make_tree(cls):
        """The built samples under names that sort in byte order (upper case first, a
        folder among files, a name in Chinese), crafted and damaged files, symbolic links
        of every kind and a list file."""
        samples = os.path.join(cls.tree, "samples")
        for bits in ("32", "64"):
            for name in ("sample.exe", "sample.dll"):
                source = os.path.join(SAMPLE_DIR, f"sample{bits}", name)
                with open(source, "rb") as f:
                    data = f.read()
                write(os.path.join(samples, bits, name), data)
        shutil.copy(os.path.join(samples, "64", "sample.exe"), os.path.join(samples, "B.exe"))
        shutil.copy(os.path.join(samples, "32", "sample.dll"), os.path.join(samples, "a-b.dll"))
        shutil.copy(os.path.join(samples, "32", "sample.exe"), os.path.join(samples, "样本.exe"))
        write(os.path.join(samples, "a", "inner.bin"), b"MZ" + bytes(200))
        outside = os.path.join(cls.top, "outside.exe")
        shutil.copy(os.path.join(samples, "32", "sample.exe"), outside)
        os.symlink(outside, os.path.join(samples, "link-outside.exe"))
        os.symlink(os.path.join("32", "sample.exe"), os.path.join(samples, "link-inside.exe"))
        os.symlink("64", os.path.join(samples, "link-folder"))

        crafted = os.path.join(cls.tree, "crafted")
        write(os.path.join(crafted, "empty.bin"), b"")
        write(os.path.join(crafted, "mz-only.exe"), b"MZ")
        write(os.path.join(crafted, "noise.bin"), random.Random(7).randbytes(5000))
        with open(os.path.join(samples, "64", "sample.exe"), "rb") as f:
            head = f.read(700)
        write(os.path.join(crafted, "cut-short.exe"), head)
        if os.access(CRAFTED_WRITER, os.X_OK):
            subprocess.run([CRAFTED_WRITER, os.path.join(crafted, "hostile")], check=True,
                           stdout=subprocess.DEVNULL, timeout=RUN_SECONDS)

        cls.missing = os.path.join(cls.tree, "no-such-file.exe")
        cls.list_file = os.path.join(cls.top, "list.txt")
        with open(cls.list_file, "w") as f:
            f.write(f"{os.path.join(samples, '64', 'sample.dll')}\r\n\n{crafted}\n{cls.missing}\n")

    def start_cluster(self):
        """A scheduler and two single-threaded worker processes, as the README starts them
        on several machines, here on this machine's loopback address."""
        cls = type(self)
        if cls.scheduler_address:
            return cls.scheduler_address
        scheduler_file = os.path.join(cls.top, "scheduler.json")
        common = dict(env=cls.env, cwd=cls.top, start_new_session=True,
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.cluster.append(subprocess.Popen(
            ["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
             "--dashboard-address", "127.0.0.1:0", "--scheduler-file", scheduler_file], **common))
        def read_address():
            try:
                with open(scheduler_file) as f:
                    return json.load(f)["address"]
            except (OSError, ValueError, KeyError):
                return None

        wait_for(lambda: read_address() is not None, "scheduler", cls.cluster[-1])
        address = read_address()
        cls.cluster.append(subprocess.Popen(
            ["dask-worker", address, "--nworkers", "2", "--nthreads", "1", "--no-dashboard",
             "--host", "127.0.0.1"], **common))
        probe = ("import sys; from distributed import Client; c = Client(sys.argv[1], timeout=30); "
                 "c.wait_for_workers(2, timeout=60); c.close()")
        subprocess.run(["/usr/bin/python3", "-c", probe, address], env=cls.env, check=True,
                       timeout=RUN_SECONDS, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.scheduler_address = address
        return address

    def tessor(self, paths, options=(), cwd=None, stdin=b""):
        # The options after the paths: tessor's --page takes the words after it as pages.
        result = subprocess.run([TESSOR, *paths, "--format", "jsonl", *options], input=stdin, cwd=cwd,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_SECONDS)
        return result.returncode, result.stdout

    def tessor_dask(self, arguments, cwd=None, stdin=b""):
        result = subprocess.run([TESSOR_DASK, *arguments], input=stdin, cwd=cwd, env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_SECONDS)
        return result.returncode, result.stdout, result.stderr

    def assertSameRun(self, expected, got):
        expected_status, expected_out = expected
        status, out, err = got
        self.assertEqual(out.splitlines(), expected_out.splitlines(), err.decode(errors="replace"))
        self.assertEqual(out, expected_out)
        self.assertEqual(status, expected_status, err.decode(errors="replace"))

    def inputs(self):
        crafted = os.path.join(self.tree, "crafted")
        return [os.path.join(self.tree, "samples"), os.path.join(crafted, "mz-only.exe"),
                self.missing, f"@{self.list_file}", os.path.join(crafted, "empty.bin")]

    def test_local_cluster_gives_the_lines_of_one_tessor_run(self):
        paths = self.inputs()
        expected = self.tessor(paths, ["--page", "pe", "--page", "hashes"])
        self.assertEqual(expected[0], 1)  # the missing file
        self.assertGreater(len(expected[1].splitlines()), 20)
        got = self.tessor_dask(["--local", "2", "--chunk", "3", "--tessor", TESSOR,
                                "--page", "pe", "--page=hashes", *paths])
        self.assertSameRun(expected, got)

    def test_shipped_bytes_give_the_same_lines(self):
        # Relative paths (one climbing out with ..), a list on stdin, and the default chunks.
        address = self.start_cluster()
        paths = ["samples", "crafted/cut-short.exe", "./crafted/../samples/64/../32/sample.dll",
                 "no-such-file.exe", "-", f"../{os.path.basename(self.tree)}/crafted/noise.bin"]
        stdin = b"crafted\nsamples/B.exe\n"
        expected = self.tessor(paths, cwd=self.tree, stdin=stdin)
        got = self.tessor_dask(["--scheduler", address, "--ship-bytes", "--tessor", TESSOR, *paths],
                               cwd=self.tree, stdin=stdin)
        self.assertSameRun(expected, got)

    def test_cluster_of_dask_workers_over_a_shared_folder(self):
        address = self.start_cluster()
        paths = self.inputs()
        expected = self.tessor(paths, ["--length", "whole"])
        got = self.tessor_dask(["--scheduler", address, "--chunk", "4", "--tessor", TESSOR,
                                "--length", "whole", *paths])
        self.assertSameRun(expected, got)

    def test_a_file_that_crashes_tessor_costs_only_its_record(self):
        address = self.start_cluster()
        wrapper = os.path.join(self.top, "crashing-tessor")
        write_script(wrapper, f"""#!/bin/sh
for a in "$@"; do
  case "$a" in *mz-only.exe) kill -SEGV $$ ;; esac
done
exec '{TESSOR}' "$@"
""")
        paths = self.inputs()
        status, lines = self.tessor(paths)
        crashing = os.path.join(self.tree, "crafted", "mz-only.exe")
        record = json.dumps({"file": crashing, "error": "tessor ended by signal SIGSEGV"},
                            ensure_ascii=False, separators=(",", ":")).encode() + b"\n"
        lines = b"".join(record if line.startswith(b'{"file":' + json.dumps(crashing).encode() + b",") else line
                         for line in lines.splitlines(keepends=True))
        self.assertIn(record, lines)
        got = self.tessor_dask(["--scheduler", address, "--chunk", "5", "--tessor", wrapper, *paths])
        self.assertSameRun((1, lines), got)

    def test_a_worker_killed_in_the_middle_of_its_chunk_costs_only_time(self):
        # The chunk holding the gate file waits on its worker until the test has killed
        # that worker's process; Dask then runs the chunk again on a worker that lives.
        gate = os.path.join(self.top, "gate")
        os.makedirs(gate)
        marker, pid_file, runs = (os.path.join(gate, name) for name in ("open", "worker-pid", "runs"))
        wrapper = os.path.join(self.top, "gated-tessor")
        write_script(wrapper, f"""#!/bin/sh
for a in "$@"; do
  case "$a" in
    */samples/B.exe)
      echo $PPID >> '{runs}'
      if [ ! -e '{marker}' ]; then
        [ -e '{pid_file}' ] || {{ echo $PPID > '{pid_file}.new' && mv '{pid_file}.new' '{pid_file}'; }}
        while [ ! -e '{marker}' ]; do sleep 0.05; done
      fi ;;
  esac
done
exec '{TESSOR}' "$@"
""")
        paths = self.inputs()
        expected = self.tessor(paths)
        run = subprocess.Popen([TESSOR_DASK, "--local", "2", "--chunk", "2", "--tessor", wrapper, *paths],
                               env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            wait_for(lambda: os.path.exists(pid_file), "chunk at its gate", run)
            with open(pid_file) as f:
                worker = int(f.read())
            self.assertNotIn(worker, (run.pid, os.getpid()))
            os.kill(worker, signal.SIGKILL)
            with open(marker, "w"):
                pass
            out, err = run.communicate(timeout=RUN_SECONDS)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
        self.assertSameRun(expected, (run.returncode, out, err))
        # The chunk ran on the killed worker, and then on another.
        with open(runs) as f:
            workers = [int(line) for line in f]
        self.assertEqual(workers[0], worker)
        self.assertTrue(any(w != worker for w in workers[1:]), workers)

    def test_a_file_that_takes_its_worker_down_costs_only_its_record(self):
        # tessor on B.exe kills the worker running it. Dask here gives up a task at its
        # first lost worker, and sends a worker one task at a time, so that only the
        # task holding B.exe is ever lost: its chunk runs again one file a task, and
        # B.exe alone gets an error record.
        wrapper = os.path.join(self.top, "worker-killing-tessor")
        write_script(wrapper, f"""#!/bin/sh
for a in "$@"; do
  case "$a" in */samples/B.exe) kill -KILL $PPID; exit 9 ;; esac
done
exec '{TESSOR}' "$@"
""")
        paths = self.inputs()
        status, lines = self.tessor(paths)
        victim = os.path.join(self.tree, "samples", "B.exe")
        record = json.dumps({"file": victim, "error": "the worker running tessor on it was lost"},
                            ensure_ascii=False, separators=(",", ":")).encode() + b"\n"
        lines = b"".join(record if line.startswith(b'{"file":' + json.dumps(victim).encode() + b",") else line
                         for line in lines.splitlines(keepends=True))
        self.assertEqual(lines.count(record), 1)
        env = dict(self.env, DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES="0",
                   DASK_DISTRIBUTED__SCHEDULER__WORKER_SATURATION="1.0")
        result = subprocess.run([TESSOR_DASK, "--local", "2", "--chunk", "4", "--tessor", wrapper, *paths],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_SECONDS)
        self.assertSameRun((1, lines), (result.returncode, result.stdout, result.stderr))

    def test_bad_usage_exits_with_2_and_prints_nothing(self):
        for arguments in (["--no-such-option", "x"], ["--format", "json", "x"], ["--local", "0", "x"],
                          ["--local", "2"], ["--scheduler", "tcp://127.0.0.1:1", "--local", "2", "x"],
                          ["--chunk"], ["--export-images", "out", "x"], ["@" + self.top]):
            with self.subTest(arguments=arguments):
                status, out, err = self.tessor_dask(arguments)
                self.assertEqual(status, 2, err)
                self.assertEqual(out, b"")
                self.assertTrue(err.startswith(b"tessor-dask: "), err)
        status, out, _ = self.tessor_dask(["--help"])
        self.assertEqual(status, 0)
        self.assertIn(b"--ship-bytes", out)

    def test_a_bad_tessor_option_is_bad_usage_too(self):
        address = self.start_cluster()
        status, out, err = self.tessor_dask(["--scheduler", address, "--tessor", TESSOR, "--page", "nonsense",
                                             os.path.join(self.tree, "samples")])
        self.assertEqual(status, 2, err)
        self.assertEqual(out, b"")
        expected_status, expected_out = self.tessor([os.path.join(self.tree, "samples")], ["--page", "nonsense"])
        self.assertEqual((expected_status, expected_out), (2, b""))


if __name__ == "__main__":
    unittest.main(verbosity=2)
