"""The module as a Python host gets it: installed into a folder of its own, with its CMaps."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import _ondrel

# The module under test lies in <build>/python; the install is made from that build.
BUILD = pathlib.Path(_ondrel.__file__).resolve().parent.parent
# Type0 fonts with predefined CMaps only (no ToUnicode): its text comes from the CMap files alone.
PREDEFINED_CMAPS_PDF = (pathlib.Path(__file__).resolve().parents[2]
                        / "pagewright" / "src" / "extractor" / "fonts" / "testdata" / "predefined.pdf")

CONVERT = """
import _ondrel
print(_ondrel.__file__)
try:
    print(_ondrel.to_markdown("文档.pdf"))
except _ondrel.NeedsOcrError as e:
    print("needs OCR:", e)
"""


def convert_in(folder, module_dir):
    env = {k: v for k, v in os.environ.items() if k != "PAGEWRIGHT_BCMAPS_DIR"}
    env["PYTHONPATH"] = str(module_dir)
    done = subprocess.run([sys.executable, "-c", CONVERT], cwd=folder, env=env, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_an_installed_module_reads_cjk_text_wherever_it_is():
    assert (BUILD / "CMakeCache.txt").is_file(), f"{BUILD} is not a build tree"
    with tempfile.TemporaryDirectory(prefix="ondrel-install-") as tmp:
        tmp = pathlib.Path(tmp)
        prefix = tmp / "prefix"
        subprocess.run(["cmake", "--install", str(BUILD), "--component", "ondrel", "--prefix", str(prefix)],
                       check=True, capture_output=True)
        module_dir = prefix / "python"
        shutil.copy(PREDEFINED_CMAPS_PDF, tmp / "文档.pdf")

        out = convert_in(tmp, module_dir)
        assert out.splitlines()[0].startswith(str(module_dir)), out
        assert "日本語の文書" in out and "简体中文文档" in out and "한국어 문서" in out, out

        # Without the CMaps beside it the text is gone: the module never reads the build tree's.
        shutil.rmtree(module_dir / "pagewright-bcmaps")
        assert "needs OCR" in convert_in(tmp, module_dir)
