/* Simple tabs on jQuery: $(".stabs").stabs() shows the panel of the clicked
   heading and hides the others. Headings link to their panels by id. */
(function ($) {
    "use strict";
    $.fn.stabs = function () {
        return this.each(function () {
            var box = $(this), links = box.find("> ul > li > a");
            function show(link) {
                links.parent().removeClass("activa");
                $(link).parent().addClass("activa");
                box.children("div").hide();
                box.children($(link).attr("href")).show();
            }
            links.on("click", function (e) { e.preventDefault(); show(this); });
            if (links.length) show(links[0]);
        });
    };
}(jQuery));
