"""The page as a release's ZIP carries it: unpacked anywhere and opened from
disk, it makes the default scene as native korvex does. Run by .ci/release
on the page that tools/release.sh packed:

usage: unpacked_page.py PAGE_DIR NATIVE_DIR OUT_DIR
"""

import os

from browser import DATA, LaptopPageTest, main, native_run, replies_of


class UnpackedPageTest(LaptopPageTest):
    def test_default_scene_is_native_korvexs(self):
        replies = replies_of(os.path.join(DATA, 'default.replies'))
        self.page.replies(replies)
        self.assertEqual(self.page.state(), 'done')
        code, expected = native_run('SCENE1', replies)
        self.assertEqual(code, 0)
        self.assertEqual(self.page.download('download-script', 'SCENE1.mml'), expected)


if __name__ == '__main__':
    main()
